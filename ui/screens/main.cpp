#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/QQmlExtensionPlugin>
#include <optional>

#include "bridge/productinfo.h"
#include "bridge/taskmgr.h"
#include "ui/models/appcontext.h"
#include "ui/screens/appearance.h"
#include "ui/screens/appshutdown.h"
#include "ui/screens/mainwindowframe.h"

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ModelsPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ScreensPlugin)

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    // Before the window starts the device: a signal from then on stops it in order.
    appshutdown::quitOnTerminationSignals();
    QGuiApplication::setApplicationName(QString::fromStdString(productId()));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(productDisplayName()));
    QGuiApplication::setApplicationVersion(QString::fromStdString(productVersion()));
    // Our controls draw themselves; the few stock ones take the plain style.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    setUpAppearance();

    AppContext context(CoreService::facade());
    AppContext::setShared(&context);
    TaskMgr::globalInit();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Marlquin/Screens/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        window->setGeometry(mainwindowframe::firstFrame(
            screen != nullptr ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt));
    }

    const int status = QGuiApplication::exec();
    appshutdown::stopDevice(context);
    return status;
}
