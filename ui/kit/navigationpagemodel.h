#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>

// One page of a SimpleNavigationStack. `view` is what the page is built from: a
// QQmlComponent or the URL of a QML file; `properties` are given to the page when
// it is created. The id is fresh for every push, so a page pushed again is a new
// object with fresh state.
struct IdentifiedView {
    QUuid id;
    QVariant view;
    QVariant tab;
    QVariantMap properties;
};

// The pages of a navigation stack, bottom first, for a Repeater.
class NavigationPageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by SimpleNavigationStack")

public:
    enum Roles { PageIdRole = Qt::UserRole + 1, ViewRole, TabRole, PropertiesRole };
    Q_ENUM(Roles)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<IdentifiedView>& pages() const { return m_pages; }
    void append(IdentifiedView page);
    void removeLast();
    void clear();

private:
    QList<IdentifiedView> m_pages;
};
