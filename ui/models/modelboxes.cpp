/*
 * Builds the message box records that the models hand to a MessageBoxStack. okBox fills in the
 * icon, title and both button labels, errorBox and appendOkBox reuse it, and questionBox sets an
 * action on both buttons. Labels come from the "MessageBox" translation context.
 */
#include "ui/models/modelboxes.h"

#include <QCoreApplication>

#include "ui/kit/messageboxstack.h"

MessageBox okBox(MessageIcon::Kind icon, const QString& title, std::function<void()> onOk) {
    MessageBox box;
    box.icon = icon;
    box.title = title;
    box.primaryBtn = QCoreApplication::translate("MessageBox", "OK");
    // An empty onOk becomes a no-op, so the OK button always has an action even when the caller
    // passed none.
    box.primaryAction = onOk ? std::move(onOk) : [] {};
    box.secondaryBtn = QCoreApplication::translate("MessageBox", "Cancel");
    return box;
}

MessageBox errorBox(const QString& text) {
    return okBox(MessageIcon::Error, text);
}

MessageBox questionBox(const QString& question, std::function<void()> yes) {
    MessageBox box;
    box.icon = MessageIcon::Question;
    box.title = question;
    box.primaryBtn = QCoreApplication::translate("MessageBox", "Yes");
    box.primaryAction = std::move(yes);
    box.secondaryBtn = QCoreApplication::translate("MessageBox", "No");
    box.secondaryAction = [] {};
    return box;
}

void appendOkBox(MessageBoxStack* stack, MessageIcon::Kind icon, const QString& title,
                 std::function<void()> onOk) {
    if (stack != nullptr) {
        stack->append(okBox(icon, title, std::move(onOk)));
    }
}
