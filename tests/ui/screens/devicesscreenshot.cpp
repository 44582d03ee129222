#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "bridge/expserverinfo.h"
#include "bridge/expsharefile.h"
#include "bridge/expsharefilesdb.h"
#include "bridge/servermodel.h"
#include "bridge/taskmgr.h"
#include "core/records/serverinfo.h"
#include "core/util/fileurl.h"
#include "platform/uuid.h"
#include "ui/models/appcontext.h"
#include "ui/models/devicemodel.h"
#include "ui/models/devicesmodel.h"
#include "ui/models/navigationpages.h"
#include "ui/models/serveritemvariant.h"
#include "ui/screens/appearance.h"

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ModelsPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ScreensPlugin)

namespace {

// A step's delay that means: once the device page has listed the files.
constexpr int kUntilLoaded = -1;
constexpr int kPollMs = 100;
constexpr int kLoadTimeoutMs = 30000;

// Pages are built by the navigation's delegates: look through the visual tree.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item == nullptr || item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// Renders the devices side of the window to PNG files in the folder given as
// the first argument (the shared files lie in the second): the Drop & Send page with a tile per
// device type, the add-device form, the System Settings form, the password prompt, the help box
// and a device page listing the files this very device shares, once as it opens and once with a
// file ticked. Run it through scripts/screenshot-devices: it starts the core service,
// so it belongs in a network namespace of its own.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Where the files this device shares lie.
    const std::string filesDir = argc > 2 ? argv[2] : ".";
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    setUpAppearance();

    // The devices the page shows, as discovery or a user would have entered them.
    const std::vector<ServerInfo> others{
        {platform::newUuid(), "Studio iMac", "", "mac", 20168},
        {platform::newUuid(), "Gaming PC", "", "win", 20168},
        {platform::newUuid(), "Pixel 8", "", "android", 20168},
        {platform::newUuid(), "Anna's iPhone with a rather long name", "", "ios", 20170},
    };
    int host = 21;
    for (const ServerInfo& other : others) {
        ServerModel::saveItemWithIp("192.168.1." + std::to_string(host++), other.port,
                                    ExpServerInfo(other));
    }
    ServerInfo me = ServerInfo::me();
    me.name = "Office MacBook";
    me.pwd = "1234";
    ServerInfo::saveMe(me);
    ExpShareFilesDb::setEnable(true);
    for (const char* name : {"holiday.png", "notes.txt", "Projects"}) {
        ExpShareFilesDb::addFile(
            *ExpShareFile::createWithUrl(fileurl::fromPath(filesDir + "/" + name)));
    }

    AppContext context(CoreService::facade());
    AppContext::setShared(&context);
    TaskMgr::globalInit();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Marlquin/Screens/Main.qml")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (window == nullptr) {
        return 1;
    }

    auto grab = [window, outDir](const QString& name) {
        window->grabWindow().save(outDir + QLatin1Char('/') + name);
    };
    auto devicesModel = [window] {
        auto* page = findItem(window->contentItem(), QStringLiteral("devicesPage"));
        return page ? qobject_cast<DevicesModel*>(page->property("model").value<QObject*>())
                    : nullptr;
    };
    auto deviceModel = [window] {
        auto* page = findItem(window->contentItem(), QStringLiteral("devicePage"));
        return page ? qobject_cast<DeviceModel*>(page->property("model").value<QObject*>())
                    : nullptr;
    };
    // The built-in panel of one of the device page's choosers, while shown.
    auto builtInPanel = [window](const QString& chooser) -> QObject* {
        auto* page = findItem(window->contentItem(), QStringLiteral("devicePage"));
        auto* panelHost =
            page ? page->property(chooser.toLatin1().constData()).value<QObject*>() : nullptr;
        return panelHost ? panelHost->property("builtInPanel").value<QObject*>() : nullptr;
    };
    auto fileUrl = [&filesDir](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString(filesDir + "/" + name)).toString();
    };
    // Shows the shared files' folder in a chooser's panel.
    auto showFiles = [&](const QString& chooser) {
        if (QObject* panel = builtInPanel(chooser)) {
            QMetaObject::invokeMethod(
                panel, "enter",
                Q_ARG(QVariant, QUrl::fromLocalFile(QString::fromStdString(filesDir))));
        }
    };
    const std::vector<std::pair<int, std::function<void()>>> steps{
        {1500, [&] { context.switchTab(NavigationTab::Devices); }},
        {1500, [&] { grab(QStringLiteral("devices-page.png")); }},
        {0,
         [&] {
             // More devices than the page holds: the grid wraps and scrolls.
             const char* const types[] = {"mac", "win", "android", "ios", ""};
             for (int i = 0; i < 16; ++i) {
                 const ServerInfo extra{platform::newUuid(), "Device " + std::to_string(i + 1), "",
                                        types[i % 5], 20168};
                 ServerModel::saveItemWithIp("10.0.0." + std::to_string(i + 2), extra.port,
                                             ExpServerInfo(extra));
             }
             devicesModel()->devices()->onDevicesChanged();
         }},
        {800, [&] { grab(QStringLiteral("devices-page-many.png")); }},
        {0, [&] { devicesModel()->setShowAddDeviceForm(true); }},
        {800, [&] { grab(QStringLiteral("add-device-form.png")); }},
        {0,
         [&] {
             // The form while its OK is being worked on, its password hidden.
             QQuickItem* loader =
                 findItem(window->contentItem(), QStringLiteral("addDeviceLoader"));
             QObject* form = loader ? loader->property("item").value<QObject*>() : nullptr;
             if (form != nullptr) {
                 form->setProperty("ipText", QStringLiteral("192.168.1.30"));
                 form->setProperty("pwdText", QStringLiteral("secret"));
                 form->setProperty("busy", true);
             }
         }},
        {800, [&] { grab(QStringLiteral("add-device-busy.png")); }},
        {0,
         [&] {
             devicesModel()->setShowAddDeviceForm(false);
             devicesModel()->setShowSystemSettingForm(true);
         }},
        {800, [&] { grab(QStringLiteral("settings-form.png")); }},
        {0,
         [&] {
             devicesModel()->setShowSystemSettingForm(false);
             devicesModel()->setShowPwdRequest(true);
         }},
        {800, [&] { grab(QStringLiteral("password-prompt.png")); }},
        {0,
         [&] {
             devicesModel()->setShowPwdRequest(false);
             devicesModel()->showLanHelp();
         }},
        {800, [&] { grab(QStringLiteral("lan-help-box.png")); }},
        {0,
         [&] {
             context.msgboxStack()->pop();
             // The device page asks this very device for its shares.
             ServerModel::waitUntilListening(std::chrono::seconds(20));
             // This device itself, reached through its own peer server.
             const ServerItem self(MarlquinUdpServer::ServerItem("127.0.0.1", me.port, me));
             context.navStack()->switchTab(
                 navigationpages::screenUrl(QStringLiteral("MacOSDeviceView.qml")),
                 static_cast<int>(NavigationTab::Devices),
                 {{QStringLiteral("device"), QVariant::fromValue(self)}});
         }},
        {kUntilLoaded, [] {}},
        // The thumbnails come after the list.
        {800, [&] { grab(QStringLiteral("device-page.png")); }},
        {0, [&] { deviceModel()->toggleSelect(1); }},
        {500, [&] { grab(QStringLiteral("device-page-selected.png")); }},
        {0,
         [&] {
             QMetaObject::invokeMethod(
                 findItem(window->contentItem(), QStringLiteral("sendFilesButton")), "clicked");
         }},
        {800, [&] { showFiles(QStringLiteral("filesChooser")); }},
        {0,
         [&] {
             // Two of the files picked, as a click and a Ctrl-click leave them.
             if (QObject* panel = builtInPanel(QStringLiteral("filesChooser"))) {
                 panel->setProperty("picked",
                                    QStringList{fileUrl("holiday.png"), fileUrl("notes.txt")});
             }
         }},
        {500, [&] { grab(QStringLiteral("send-files-panel.png")); }},
        {0,
         [&] {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QGuiApplication::sendEvent(window, &escape);
             QMetaObject::invokeMethod(
                 findItem(window->contentItem(), QStringLiteral("sendFolderButton")), "clicked");
         }},
        {800, [&] { showFiles(QStringLiteral("folderChooser")); }},
        {500, [&] { grab(QStringLiteral("send-folder-panel.png")); }},
        {0, [&] { QGuiApplication::quit(); }},
    };
    // Each step runs its delay after the one before; a step that waits for the
    // device page's list polls until the list has come (or gives up after a while).
    std::function<void(size_t, int)> runFrom = [&](size_t index, int waitedMs) {
        if (index >= steps.size()) {
            return;
        }
        const auto& [delay, step] = steps[index];
        if (delay == kUntilLoaded) {
            DeviceModel* model = deviceModel();
            const bool loaded = model != nullptr && !model->isLoading() && model->fileCount() > 0;
            if (!loaded && waitedMs < kLoadTimeoutMs) {
                QTimer::singleShot(kPollMs, &app,
                                   [&, index, waitedMs] { runFrom(index, waitedMs + kPollMs); });
                return;
            }
        }
        step();
        const int next = index + 1 < steps.size() ? std::max(steps[index + 1].first, 0) : 0;
        QTimer::singleShot(next, &app, [&, index] { runFrom(index + 1, 0); });
    };
    QTimer::singleShot(steps.front().first, &app, [&] { runFrom(0, 0); });
    const int status = QGuiApplication::exec();
    context.mainWindowDisappeared();
    TaskMgr::shutdown();
    return status;
}
