/*
 * Starts the desktop application in a fixed order. Command-line handling comes first. Then the
 * data folder is made private and claimed for this process, and only after that is the GUI
 * application built, inside a DisplayOpening so that a missing display ends with one clear line.
 * Next come identity, signal handling, style, appearance and the bus activation object. The shared
 * context and launcher follow, then the QML main window is loaded and placed. After the event loop
 * ends, the device is stopped.
 */
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/QQmlExtensionPlugin>
#include <memory>
#include <optional>

#include "bridge/taskmgr.h"
#include "core/records/appdatadir.h"
#include "platform/instancelock.h"
#include "ui/models/appcontext.h"
#include "ui/models/desktoplauncher.h"
#include "ui/screens/appearance.h"
#include "ui/screens/appidentity.h"
#include "ui/screens/appshutdown.h"
#include "ui/screens/commandline.h"
#include "ui/screens/datafolderaccess.h"
#include "ui/screens/displayopening.h"
#include "ui/screens/instanceactivation.h"
#include "ui/screens/mainwindowframe.h"
#include "ui/screens/singleinstance.h"

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ModelsPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ScreensPlugin)

int main(int argc, char* argv[]) {
    const CommandLineOutcome command = parseCommandLine(commandLineArguments(argc, argv));
    if (!command.run) {
        return finishCommandLine(command);
    }
    // One device per data folder: held until the process ends.
    const QString dataFolder = QString::fromStdString(appDataDir());
    if (const std::optional<int> status = datafolderaccess::makePrivate(dataFolder)) {
        return *status;
    }
    platform::InstanceLock dataFolderLock;
    if (const std::optional<int> status =
            singleinstance::claimDataFolder(dataFolderLock, dataFolder, argc, argv)) {
        return *status;
    }

    auto displayOpening = std::make_unique<DisplayOpening>();
    QGuiApplication app(argc, argv);
    // Destroyed as soon as the application object exists: the held messages are replayed and Qt's
    // usual handling returns.
    displayOpening.reset();
    applyApplicationIdentity();
    // Before the window starts the device: a signal from then on stops it in order.
    appshutdown::quitOnTerminationSignals();
    // Our controls draw themselves; the few stock ones take the plain style.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    setUpAppearance();
    InstanceActivation activation;
    // The result is not checked. Without the bus name this device still runs, and later starts
    // tell the user on their own.
    activation.publish(dataFolder);

    AppContext context(CoreService::facade());
    // Declared before the engine, so it is destroyed after it, and it is still alive for
    // stopDevice once exec returns.
    AppContext::setShared(&context);
    // Files, folders and web addresses open through it; it says when nothing could.
    DesktopLauncher launcher(context.msgboxStack());
    launcher.install();
    TaskMgr::globalInit();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Marlquin/Screens/Main.qml")));
    // No root object means Main.qml did not load, and the program ends with status 1.
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        window->setGeometry(mainwindowframe::firstFrame(
            screen != nullptr ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt));
        activation.setWindow(window);
    }

    const int status = QGuiApplication::exec();
    appshutdown::stopDevice(context);
    return status;
}
