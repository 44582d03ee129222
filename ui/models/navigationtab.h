#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

// The four top-level pages of the window. A page on the navigation stack
// carries the tab it belongs to, and the navigation column highlights the
// button of the tab on top. Tabs travel through SimpleNavigationStack as
// plain ints (QML reads the cases as NavigationTab.Home and so on), so C++
// and QML compare them alike; an absent tab (an empty stack) equals none.
//
// The order of the cases is not the order of the buttons in the column.
namespace NavigationTab {
Q_NAMESPACE
QML_ELEMENT

enum Tab { Home = 0, Devices = 1, Tasks = 2, Share = 3 };
Q_ENUM_NS(Tab)

}  // namespace NavigationTab
