/*
 * Maps each NavigationTab case to a QML screen in the application's resources and forwards page
 * changes to a SimpleNavigationStack. The tab is passed as its int value, so the stack can report
 * which tab is on top.
 */
#include "ui/models/navigationpages.h"

#include "ui/kit/simplenavigationstack.h"

namespace navigationpages {

QUrl screenUrl(const QString& fileName) {
    return QUrl(QStringLiteral("qrc:/Marlquin/Screens/") + fileName);
}

QUrl pageUrl(NavigationTab::Tab tab) {
    switch (tab) {
        case NavigationTab::Home:
            return screenUrl(QStringLiteral("MacOSHomeView.qml"));
        case NavigationTab::Devices:
            return screenUrl(QStringLiteral("MacOSDevicesView.qml"));
        case NavigationTab::Tasks:
            return screenUrl(QStringLiteral("TasksView.qml"));
        case NavigationTab::Share:
            return screenUrl(QStringLiteral("ShareView.qml"));
    }
    // Reached only for an int outside the four cases. switchTo and push pass this empty URL on to
    // the stack as it is.
    return {};
}

void switchTo(SimpleNavigationStack* stack, NavigationTab::Tab tab, const QVariantMap& properties) {
    if (stack == nullptr) {
        return;
    }
    stack->switchTab(pageUrl(tab), static_cast<int>(tab), properties);
}

void push(SimpleNavigationStack* stack, NavigationTab::Tab tab) {
    if (stack == nullptr) {
        return;
    }
    stack->push(pageUrl(tab), static_cast<int>(tab));
}

}  // namespace navigationpages
