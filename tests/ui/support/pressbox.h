#pragma once

#include <QTest>
#include <functional>
#include <optional>

#include "ui/kit/messageboxstack.h"

// Presses a button of the message box on top, as the window does: the box
// goes first, then the button's action runs. Fails the running QtTest when
// there is no box or the button has no action.
inline void pressBoxButton(MessageBoxStack& stack, bool primary) {
    const std::optional<MessageBox> box = stack.top();
    QVERIFY(box);
    stack.pop();
    const std::function<void()>& action = primary ? box->primaryAction : box->secondaryAction;
    QVERIFY(action);
    action();
}
