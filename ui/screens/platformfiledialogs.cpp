#include "ui/screens/platformfiledialogs.h"

#include <QtGlobal>

// Qt keeps its platform theme private, and this file is the one place that
// reads it. What it relies on, as of Qt 6.4: QGuiApplicationPrivate::
// platformTheme() is the theme the application runs with, and QtQuick.Dialogs
// shows the theme's own dialog exactly when usePlatformNativeDialog() says so
// and Qt::AA_DontUseNativeDialogs is off. Check both again for another Qt.
static_assert(QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0),
              "check how QtQuick.Dialogs chooses native dialogs in this Qt version");

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformtheme.h>
#include <QGuiApplication>

bool platformThemeOffersFileDialogs() {
    if (QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs)) {
        return false;
    }
    const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    return theme != nullptr && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog);
}
