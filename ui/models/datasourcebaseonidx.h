#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>

#include "ui/models/dataitem.h"

// A list whose rows hold only an index each; a row's view fetches its data
// by that index when it is drawn, so the list keeps no copy of devices,
// files or tasks. A screen makes one and hands it to its model, which
// renumbers or replaces rows when its data changes.
//
// Roles: "d" (the row's index into the data) and "itemId" (the row's
// identity: a delegate that binds its fetch to it fetches again when the row
// is replaced). Row k holds d = k after every operation.
class DataSourceBaseOnIdx : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles { DRole = Qt::UserRole + 1, ItemIdRole };
    Q_ENUM(Roles)

    explicit DataSourceBaseOnIdx(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<DataItem>& items() const { return m_items; }
    int count() const { return static_cast<int>(m_items.size()); }

    // `count` new rows with d = 0 .. count - 1, all of them new rows, also
    // when the number of rows stays the same. A negative count empties the list.
    Q_INVOKABLE virtual void resetRows(qint64 count);
    // Removes rows `row` .. `row` + `count` - 1 and gives every later row a
    // new identity with its new index; earlier rows stay as they are. A range
    // that reaches past the last row (or starts before the first) changes
    // nothing and returns false.
    Q_INVOKABLE bool removeRows(int row, int count, const QModelIndex& parent = {}) override;
    // Gives the row a new identity with the same index, so its view fetches
    // its data again. False for a row out of range.
    Q_INVOKABLE bool replaceRow(int row);

signals:
    void countChanged();

private:
    DataItem newItem(int d) { return DataItem{d, ++m_lastIdentity}; }

    QList<DataItem> m_items;
    uint64_t m_lastIdentity = 0;
};
