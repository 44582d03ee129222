#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <vector>

#include "ui/kit/buttonrole.h"
#include "ui/kit/messagebox.h"

// One button of the card's button row, made afresh from the shown box.
struct MessageBoxButton {
    QUuid id;
    QString title;
    ButtonRole::Kind role = ButtonRole::None;
    std::function<void()> action;
};

// The buttons of `box`, left to right: the secondary (cancel-role) button first,
// then the primary one, each only when its action is set. Every button's action
// first calls `pop` and then the box's own action, so an action that shows a new
// box makes that box the one on screen.
std::vector<MessageBoxButton> makeMessageBoxButtons(const MessageBox& box,
                                                    const std::function<void()>& pop);
