#include "ui/screens/appidentity.h"

#include <QGuiApplication>
#include <QIcon>

#include "bridge/productinfo.h"

QString applicationId() {
    return QStringLiteral(MARLQUIN_APP_ID);
}

void applyApplicationIdentity() {
    // The application name is also the window class on X11, which the
    // desktop entry names in StartupWMClass.
    QGuiApplication::setApplicationName(QString::fromStdString(productId()));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(productDisplayName()));
    QGuiApplication::setApplicationVersion(QString::fromStdString(productVersion()));
    QGuiApplication::setDesktopFileName(applicationId());
    // The same drawing is installed as the desktop entry's icon.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Marlquin/Screens/assets/icon.svg")));
}
