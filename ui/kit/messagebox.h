#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <type_traits>
#include <utility>

#include "ui/kit/messageicon.h"

// One message box as the models append it to the window's MessageBoxStack.
// A button exists only when its action is set; its caption is used as it is.
struct MessageBox {
    QUuid id = QUuid::createUuid();
    MessageIcon::Kind icon = MessageIcon::Info;
    QString title;    // the text the card shows
    QString message;  // carried along, never shown
    QString primaryBtn;
    std::function<void()> primaryAction;
    QString secondaryBtn;
    std::function<void()> secondaryAction;
};

// Wraps a box action so that it runs only while `owner` lives. A box can wait
// under newer boxes long after the model that made it has gone; an action that
// captured the model's raw pointer would then run on freed memory. `fn` may take
// the owner as its argument or nothing.
template <typename Owner, typename Fn>
std::function<void()> guardedAction(Owner* owner, Fn fn) {
    return [guard = QPointer<Owner>(owner), fn = std::move(fn)]() mutable {
        if (guard.isNull()) {
            return;
        }
        if constexpr (std::is_invocable_v<Fn&, Owner*>) {
            fn(guard.data());
        } else {
            fn();
        }
    };
}
