#include "ui/models/modelboxes.h"

#include <QCoreApplication>

MessageBox errorBox(const QString& text) {
    MessageBox box;
    box.icon = MessageIcon::Error;
    box.title = text;
    box.primaryBtn = QCoreApplication::translate("MessageBox", "OK");
    box.primaryAction = [] {};
    box.secondaryBtn = QCoreApplication::translate("MessageBox", "Cancel");
    return box;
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
