#pragma once

#include <QUrl>
#include <QVariantMap>

#include "ui/models/navigationtab.h"

class SimpleNavigationStack;

// Where the page of each tab lives and how the window changes page. Every
// page is a QML file of the Marlquin.Screens module; the stack builds a fresh
// page (and with it the page's models) from the file on every change.
namespace navigationpages {

// The QML file of the page shown under `tab`: the home page, the devices
// page, the tasks page or the share page.
QUrl pageUrl(NavigationTab::Tab tab);

// A file of the screens module by name, e.g. "MacOSDeviceView.qml".
QUrl screenUrl(const QString& fileName);

// Replaces the whole page stack by a new page of `tab`.
void switchTo(SimpleNavigationStack* stack, NavigationTab::Tab tab,
              const QVariantMap& properties = {});

// Puts a new page of `tab` on top of the stack.
void push(SimpleNavigationStack* stack, NavigationTab::Tab tab);

}  // namespace navigationpages
