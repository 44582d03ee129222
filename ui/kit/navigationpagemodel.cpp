/*
 * Holds the stack of navigation pages as a list model; each row exposes its id, view, tab and
 * properties. Pages change only at the end or all at once. Each change is wrapped in the matching
 * begin and end notifications, so attached views update rows in place rather than resetting.
 */
#include "ui/kit/navigationpagemodel.h"

int NavigationPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_pages.size());
}

QVariant NavigationPageModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    // checkIndex above guarantees the row is inside the list.
    const IdentifiedView& page = m_pages[index.row()];
    switch (role) {
        case PageIdRole:
            return page.id.toString(QUuid::WithoutBraces);
        case ViewRole:
            return page.view;
        case TabRole:
            return page.tab;
        case PropertiesRole:
            return page.properties;
        default:
            return {};
    }
}

QHash<int, QByteArray> NavigationPageModel::roleNames() const {
    return {{PageIdRole, "pageId"},
            {ViewRole, "view"},
            {TabRole, "tab"},
            {PropertiesRole, "properties"}};
}

void NavigationPageModel::append(IdentifiedView page) {
    const int row = static_cast<int>(m_pages.size());
    // New pages always go at the end, and the insert notice must come before the append.
    beginInsertRows({}, row, row);
    m_pages.append(std::move(page));
    endInsertRows();
}

void NavigationPageModel::removeLast() {
    // An empty model is left alone, so no removal of an empty range is announced.
    if (m_pages.isEmpty()) {
        return;
    }
    const int row = static_cast<int>(m_pages.size()) - 1;
    beginRemoveRows({}, row, row);
    m_pages.removeLast();
    endRemoveRows();
}

void NavigationPageModel::clear() {
    if (m_pages.isEmpty()) {
        return;
    }
    // Removes all rows as one range rather than resetting the model.
    beginRemoveRows({}, 0, static_cast<int>(m_pages.size()) - 1);
    m_pages.clear();
    endRemoveRows();
}
