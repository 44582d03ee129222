/*
 * Implements the index-only list model. Each row holds a DataItem of index and identity; data()
 * answers the d and itemId roles from it, while the item and selected roles go through fetchers
 * installed by the filling model. Every new or renumbered row draws a fresh identity from a
 * counter, so views reload it. resetRows, removeRows and replaceRow keep row k at d = k;
 * setFetchers and refreshSelected only signal dataChanged.
 */
#include "ui/models/datasourcebaseonidx.h"

#include <algorithm>
#include <utility>

DataSourceBaseOnIdx::DataSourceBaseOnIdx(QObject* parent) : QAbstractListModel(parent) {}

int DataSourceBaseOnIdx::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant DataSourceBaseOnIdx::data(const QModelIndex& index, int role) const {
    // checkIndex rejects a row out of range or an index with a parent, so at() below only sees
    // valid rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const DataItem& item = m_items.at(index.row());
    switch (role) {
        case DRole:
            return item.d;
        case ItemIdRole:
            return QVariant::fromValue<quint64>(item.identity);
        case ItemRole:
            return m_fetchItem ? m_fetchItem(item.d) : QVariant();
        case SelectedRole:
            // With no selected fetcher, every row reads as unticked.
            return m_fetchSelected && m_fetchSelected(item.d);
        default:
            return {};
    }
}

QHash<int, QByteArray> DataSourceBaseOnIdx::roleNames() const {
    return {{DRole, "d"}, {ItemIdRole, "itemId"}, {ItemRole, "item"}, {SelectedRole, "selected"}};
}

void DataSourceBaseOnIdx::resetRows(qint64 count) {
    const int oldCount = this->count();
    // Clamped to 0..2^30: a negative count empties the list, and a count of 5e9 becomes
    // 1073741824, so the cast to int cannot overflow.
    const auto rows = static_cast<int>(std::clamp<qint64>(count, 0, 1 << 30));
    beginResetModel();
    m_items.clear();
    m_items.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        m_items.append(newItem(row));
    }
    endResetModel();
    // countChanged fires only when the number changed; the reset itself already tells views that
    // all rows are new.
    if (rows != oldCount) {
        emit countChanged();
    }
}

bool DataSourceBaseOnIdx::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || count < 0 ||
        static_cast<qint64>(row) + count > this->count()) {
        return false;
    }
    if (count > 0) {
        beginRemoveRows({}, row, row + count - 1);
        m_items.remove(row, count);
        endRemoveRows();
        emit countChanged();
    }
    const int last = this->count() - 1;
    // Removing the tail leaves no later rows to renumber; row == count with count 0 also returns
    // true here.
    if (row > last) {
        return true;
    }
    // The later rows now hold other indexes: each becomes a new row.
    for (int r = row; r <= last; ++r) {
        // For example, removing row 1 of 4 turns old rows 2 and 3 into rows 1 and 2, with d = 1
        // and 2 and new identities.
        m_items[r] = newItem(r);
    }
    emit dataChanged(index(row), index(last));
    return true;
}

bool DataSourceBaseOnIdx::replaceRow(int row) {
    if (row < 0 || row >= count()) {
        return false;
    }
    m_items[row] = newItem(row);
    emit dataChanged(index(row), index(row));
    return true;
}

void DataSourceBaseOnIdx::setFetchers(ItemFetch item, SelectedFetch selected) {
    m_fetchItem = std::move(item);
    m_fetchSelected = std::move(selected);
    if (count() > 0) {
        // Only the fetched roles are named, since d and itemId stay the same.
        emit dataChanged(index(0), index(count() - 1), {ItemRole, SelectedRole});
    }
}

void DataSourceBaseOnIdx::refreshSelected() {
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1), {SelectedRole});
    }
}
