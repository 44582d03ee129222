#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <vector>

#include "ui/kit/messageboxbutton.h"

// The button row of the shown message box, for a Repeater.
class MessageBoxButtonModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by MessageBoxStack")

public:
    enum Roles { IdRole = Qt::UserRole + 1, TitleRole, ButtonRoleRole };
    Q_ENUM(Roles)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setButtons(std::vector<MessageBoxButton> buttons);
    const std::vector<MessageBoxButton>& buttons() const { return m_buttons; }

    // Runs the action of the button in `row`; rows outside the list do nothing.
    Q_INVOKABLE void press(int row);
    // The row Return and Enter press: the primary button (the one without a
    // role), or -1 when there is none.
    Q_INVOKABLE int defaultRow() const;
    // The row Escape presses: the cancel button, else the only button there
    // is, else -1 (a choice between two buttons is never made for the user).
    Q_INVOKABLE int escapeRow() const;

private:
    std::vector<MessageBoxButton> m_buttons;
};
