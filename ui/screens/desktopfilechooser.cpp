/*
 * Picks the kind of file panel once, at construction.
 */
#include "ui/screens/desktopfilechooser.h"

#include <QDBusConnection>

#include "ui/screens/platformfiledialogs.h"

DesktopFileChooser::DesktopFileChooser(QObject* parent) : QObject(parent), m_kind(detect()) {}

DesktopFileChooser::Kind DesktopFileChooser::detect() {
    const QByteArray chosen = qgetenv("MARLQUIN_FILE_PANEL");
    if (chosen == "builtin") {
        return BuiltIn;
    }
    if (chosen == "portal") {
        return Portal;
    }
    // Without an override by environment variable, the platform theme's dialogs come first; a
    // portal follows only when a session bus is connected.
    if (chosen == "platform" || platformThemeOffersFileDialogs()) {
        return PlatformDialogs;
    }
    return QDBusConnection::sessionBus().isConnected() ? Portal : BuiltIn;
}
