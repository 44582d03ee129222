/*
 * Keeps the list of message boxes, the last one on screen, and rebuilds the button model whenever
 * the list changes. append, pop and remove each end in announce, which gives the top box's buttons
 * a pop closure and emits msgboxesChanged so the top properties are read again. show is the QML
 * entry point; it turns JS functions into actions, optionally guarded by an owner object.
 */
#include "ui/kit/messageboxstack.h"

#include <QPointer>
#include <algorithm>

namespace {

std::function<void()> jsAction(const QJSValue& fn, QObject* owner) {
    if (!fn.isCallable()) {
        return {};
    }
    // With no owner the action always runs; with one, it stops once the owner is destroyed. A null
    // QPointer alone cannot tell these two cases apart, hence the flag.
    const bool guarded = owner != nullptr;
    return [fn, guard = QPointer<QObject>(owner), guarded]() mutable {
        if (guarded && guard.isNull()) {
            return;
        }
        // The function's result, and any error it throws, are ignored.
        fn.call();
    };
}

}  // namespace

MessageBoxStack::MessageBoxStack(QObject* parent) : QObject(parent), m_buttons(this) {}

void MessageBoxStack::append(MessageBox box) {
    m_msgboxes.append(std::move(box));
    announce();
}

std::optional<MessageBox> MessageBoxStack::top() const {
    if (m_msgboxes.isEmpty()) {
        return std::nullopt;
    }
    // Returns a copy, so later pops do not affect the caller's box.
    return m_msgboxes.last();
}

void MessageBoxStack::pop() {
    if (m_msgboxes.isEmpty()) {
        return;
    }
    m_msgboxes.removeLast();
    announce();
}

bool MessageBoxStack::remove(const QUuid& id) {
    // Finds the index of the first box with that id, or size() when none matches.
    const qsizetype at = std::find_if(m_msgboxes.cbegin(), m_msgboxes.cend(),
                                      [&id](const MessageBox& box) { return box.id == id; }) -
                         m_msgboxes.cbegin();
    if (at == m_msgboxes.size()) {
        return false;
    }
    m_msgboxes.removeAt(at);
    announce();
    return true;
}

void MessageBoxStack::show(MessageIcon::Kind icon, const QString& title, const QString& primaryBtn,
                           const QJSValue& primaryAction, const QString& secondaryBtn,
                           const QJSValue& secondaryAction, QObject* owner) {
    MessageBox box;
    box.icon = icon;
    box.title = title;
    box.primaryBtn = primaryBtn;
    // A value that is not callable gives an empty action, so that button is left out.
    box.primaryAction = jsAction(primaryAction, owner);
    box.secondaryBtn = secondaryBtn;
    box.secondaryAction = jsAction(secondaryAction, owner);
    append(std::move(box));
}

QString MessageBoxStack::topId() const {
    return m_msgboxes.isEmpty() ? QString() : m_msgboxes.last().id.toString(QUuid::WithoutBraces);
}

QString MessageBoxStack::topTitle() const {
    return m_msgboxes.isEmpty() ? QString() : m_msgboxes.last().title;
}

MessageIcon::Kind MessageBoxStack::topIcon() const {
    return m_msgboxes.isEmpty() ? MessageIcon::Info : m_msgboxes.last().icon;
}

void MessageBoxStack::announce() {
    // The buttons are made afresh for the box now on top; the pop they carry
    // removes whatever box is last when pressed, which is the one on screen.
    QPointer<MessageBoxStack> self(this);
    if (m_msgboxes.isEmpty()) {
        // An empty stack leaves no buttons, so no stale press can reach a box.
        m_buttons.setButtons({});
    } else {
        m_buttons.setButtons(makeMessageBoxButtons(m_msgboxes.last(), [self] {
            if (!self.isNull()) {
                self->pop();
            }
        }));
    }
    // Emitted after the model is rebuilt, so bindings see the buttons of the new top box.
    emit msgboxesChanged();
}
