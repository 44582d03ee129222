#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <cstddef>
#include <functional>
#include <type_traits>

#include "ui/models/dataitem.h"

// A list whose rows hold only an index each; a row's view fetches its data
// by that index when it is drawn, so the list keeps no copy of devices,
// files or tasks. A screen makes one and hands it to its model, which
// renumbers or replaces rows when its data changes.
//
// Roles: "d" (the row's index into the data), "itemId" (the row's
// identity), "item" (the row's data, fetched by index through the model
// that fills the rows each time a view reads it: when the row is new or
// replaced) and "selected" (whether that model counts the row as ticked,
// read again for every row by refreshSelected()). A view binds to "item"
// and "selected" and so updates without naming what they depend on. Row k
// holds d = k after every operation.
//
//   fetchRowsFrom(ds, this, &ShareModel::fileAt, &ShareModel::isSelected);   // in setDs
class DataSourceBaseOnIdx : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles { DRole = Qt::UserRole + 1, ItemIdRole, ItemRole, SelectedRole };
    Q_ENUM(Roles)

    using ItemFetch = std::function<QVariant(int d)>;
    using SelectedFetch = std::function<bool(int d)>;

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

    // How the "item" and "selected" roles are read (empty: null and false).
    // Set by the model that fills the rows; every row is read again.
    void setFetchers(ItemFetch item, SelectedFetch selected = {});
    // The ticks changed: every row's "selected" role is read again, and
    // nothing else of the rows.
    void refreshSelected();

signals:
    void countChanged();

private:
    DataItem newItem(int d) { return DataItem{d, ++m_lastIdentity}; }

    QList<DataItem> m_items;
    ItemFetch m_fetchItem;
    SelectedFetch m_fetchSelected;
    uint64_t m_lastIdentity = 0;
};

// The rows `ds` fetch their "item" (and "selected") through `model`'s
// readers of one row index; once the model is gone they read null (false).
template <typename Model, typename Item, typename Selected = std::nullptr_t>
void fetchRowsFrom(DataSourceBaseOnIdx* ds, Model* model, Item item, Selected selected = nullptr) {
    if (ds == nullptr) {
        return;
    }
    const QPointer<Model> self(model);
    DataSourceBaseOnIdx::SelectedFetch fetchSelected;
    if constexpr (!std::is_same_v<Selected, std::nullptr_t>) {
        fetchSelected = [self, selected](int d) {
            return !self.isNull() && (self.data()->*selected)(d);
        };
    }
    ds->setFetchers(
        [self, item](int d) {
            return self.isNull() ? QVariant() : QVariant((self.data()->*item)(d));
        },
        std::move(fetchSelected));
}
