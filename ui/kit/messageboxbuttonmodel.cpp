/*
 * Exposes the shown box's buttons to QML as a flat list model and maps Return, Escape and clicks
 * to rows. setButtons replaces the whole list with a model reset, which can happen in the middle
 * of press; press runs a copied action so the reset cannot destroy it mid-call.
 */
#include "ui/kit/messageboxbuttonmodel.h"

int MessageBoxButtonModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_buttons.size());
}

QVariant MessageBoxButtonModel::data(const QModelIndex& index, int role) const {
    // Rejects rows outside the list and any child index before the vector is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const MessageBoxButton& button = m_buttons[static_cast<size_t>(index.row())];
    switch (role) {
        case IdRole:
            // Uses the same braceless form as MessageBoxStack::topId.
            return button.id.toString(QUuid::WithoutBraces);
        case TitleRole:
        // DisplayRole also yields the caption, for views that read that role.
        case Qt::DisplayRole:
            return button.title;
        case ButtonRoleRole:
            return static_cast<int>(button.role);
        default:
            return {};
    }
}

QHash<int, QByteArray> MessageBoxButtonModel::roleNames() const {
    return {{IdRole, "buttonId"}, {TitleRole, "title"}, {ButtonRoleRole, "buttonRole"}};
}

void MessageBoxButtonModel::setButtons(std::vector<MessageBoxButton> buttons) {
    beginResetModel();
    m_buttons = std::move(buttons);
    endResetModel();
}

void MessageBoxButtonModel::press(int row) {
    if (row < 0 || static_cast<size_t>(row) >= m_buttons.size()) {
        return;
    }
    // The action pops the box, which rebuilds this list: run a copy.
    const std::function<void()> action = m_buttons[static_cast<size_t>(row)].action;
    if (action) {
        action();
    }
}

int MessageBoxButtonModel::defaultRow() const {
    for (size_t row = 0; row < m_buttons.size(); ++row) {
        // Returns the first None-role button; makeMessageBoxButtons gives that role only to the
        // primary button.
        if (m_buttons[row].role == ButtonRole::None) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

int MessageBoxButtonModel::escapeRow() const {
    for (size_t row = 0; row < m_buttons.size(); ++row) {
        if (m_buttons[row].role == ButtonRole::Cancel) {
            return static_cast<int>(row);
        }
    }
    // With no cancel button, a lone button such as a single OK is pressed by Escape; two buttons
    // without a cancel give -1.
    return m_buttons.size() == 1 ? 0 : -1;
}
