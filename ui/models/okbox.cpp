/*
 * Builds an OK box with labels translated through QObject::tr and appends it to the stack. A null
 * stack returns before anything is built.
 */
#include "ui/models/okbox.h"

#include <QObject>

#include "ui/kit/messagebox.h"
#include "ui/kit/messageboxstack.h"

void appendOkBox(MessageBoxStack* stack, MessageIcon::Kind icon, const QString& title,
                 std::function<void()> onOk) {
    if (stack == nullptr) {
        return;
    }
    MessageBox box;
    box.icon = icon;
    box.title = title;
    box.primaryBtn = QObject::tr("OK");
    box.primaryAction = onOk ? std::move(onOk) : [] {};
    box.secondaryBtn = QObject::tr("Cancel");
    stack->append(std::move(box));
}
