/*
 * Stores tasks and shares in a temporary folder under a guarded data directory, starts the engine
 * over them and sets the sent task running, then loads Main.qml. A timer runs a list of steps 1.2
 * seconds apart; the steps switch tabs, open and close a task's files and grab the window. A
 * missing output-folder argument ends the program with status 2 before anything is built.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <functional>

#include "bridge/expsharefile.h"
#include "bridge/expsharefilesdb.h"
#include "bridge/taskmgr.h"
#include "core/util/fileurl.h"
#include "engine/thumbnails.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/ui/support/taskseed.h"
#include "ui/models/appcontext.h"
#include "ui/models/tasksmodel.h"
#include "ui/screens/appearance.h"

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ModelsPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ScreensPlugin)

using namespace Qt::StringLiterals;
using taskseed::Direction;
using taskseed::SeedFile;

// Renders the application's window with a few stored tasks and shares: the
// Tasks page, the files popup of its first task and the Share page, saved as
// tasks.png, task-files.png and share.png in the folder given as the first
// argument. The core service is not started. Fails when a picture could not
// be saved or QML printed a warning.
namespace {

// Draws a white square from (100,60) to (219,179) over the fill colour. The result of the save is
// not checked.
void writePicture(const QString& path, const QColor& color) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(color);
    for (int y = 60; y < 180; ++y) {
        for (int x = 100; x < 220; ++x) {
            image.setPixelColor(x, y, QColor(255, 255, 255));
        }
    }
    image.save(path);
}

// Returns the id of the sent task to show running.
std::string seed(const std::string& folder) {
    const QString dir = QString::fromStdString(folder);
    // This file carries both an error text and the remote flag.
    SeedFile video("video.mp4", "video/mp4", 182000000, -1, 40000000);
    video.error = "The file could not be read.";
    video.remote = true;
    // Each task gets a creation time 100 below the one stored before it, from the first task
    // stored to the last.
    const taskseed::StoredTask photos = taskseed::storeTask(
        Direction::Receive, 1700000300, "Maria's Phone", folder,
        {SeedFile{"holiday.png", "image/png", 2400000, 1, 2400000},
         SeedFile{"notes.pdf", "application/pdf", 52000, 0, 13000}, video,
         SeedFile{"a very long file name that does not fit into the popup's row at all.txt",
                  "text/plain", 1200, 1, 1200}});
    // Only the first file of the first task gets a thumbnail. When thumbnailPath gives no path,
    // the picture is skipped.
    if (const auto path = thumbnailPath(photos.task.uid, Direction::Receive, photos.files.at(0).uid,
                                        "image/png")) {
        writePicture(QString::fromStdString(*path), QColor(0x02, 0xBA, 0xFF));
    }
    SeedFile report("report.docx", "application/octet-stream", 88000, -1, 1000);
    report.error = "No space left on the device.";
    taskseed::storeTask(Direction::Receive, 1700000200, "Office PC", folder,
                        {report, SeedFile{"plan.txt", "text/plain", 800, 1, 800}});
    // The uid of this sent task is the value seed returns.
    const taskseed::StoredTask sent = taskseed::storeTask(
        Direction::Send, 1700000100, "Laptop", folder,
        {SeedFile{"slides.key", "application/octet-stream", 3000000, 0, 1200000}});
    taskseed::storeTask(
        Direction::Send, 1700000000, "Tablet", folder,
        {SeedFile{"a.txt", "text/plain", 10, 1, 10}, SeedFile{"b.txt", "text/plain", 20, 1, 20}});

    // Each share is written into the same folder as the tasks' files: the .png name gets a picture
    // and the others a short text.
    for (const QString& name : {u"holiday.png"_s, u"budget.xlsx"_s, u"readme.txt"_s}) {
        const QString path = dir + u'/' + name;
        if (name.endsWith(u".png"_s)) {
            writePicture(path, QColor(0xF5, 0x9E, 0x0B));
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("content");
        }
        ExpShareFilesDb::addFile(
            *ExpShareFile::createWithUrl(fileurl::fromPath(QFile::encodeName(path).toStdString())));
    }
    // Sharing is turned on before the window is built.
    ExpShareFilesDb::setEnable(true);
    return sent.task.uid;
}

// The item named `name` in the visual tree under `item`, or null.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    // Searches depth first, checking the item itself before its childItems, so the first match in
    // that order wins.
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

TasksModel* tasksPageModel(QQuickWindow* window) {
    // Reads the Tasks page's "model" property. The result is null when the page is not in the tree
    // or the property holds no TasksModel.
    QQuickItem* page = findItem(window->contentItem(), u"tasksPage"_s);
    return page != nullptr ? page->property("model").value<TasksModel*>() : nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The application is made before the argument check, so Qt has already removed its own options
    // from argv.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QQuickStyle::setStyle(u"Basic"_s);
    setUpAppearance();

    // The data directory guard and the folder live until main returns, which is after the engine
    // is shut down below.
    DataDirGuard dataDir;
    TempDir files;
    const std::string running = seed(files.str());
    if (!taskseed::startEngine()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    // true marks the task as coming from this device, which matches its send direction.
    TaskMgr::startTaskWithTid(running, true);

    // The context gets an empty CoreService, so no service runs. The engine is declared after the
    // context and is therefore destroyed before it.
    AppContext context{CoreService{}};
    AppContext::setShared(&context);
    QQmlApplicationEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    int warnings = 0;
    // Every warning the QML engine reports is printed and counted, whether it comes at load time
    // or during the later steps.
    QObject::connect(&engine, &QQmlEngine::warnings, &app,
                     [&warnings](const QList<QQmlError>& list) {
                         for (const QQmlError& error : list) {
                             std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
                         }
                         warnings += static_cast<int>(list.size());
                     });
    engine.load(QUrl(u"qrc:/Marlquin/Screens/Main.qml"_s));
    // If there is no root object, or it is not a window, the program exits with 1 before any step
    // runs.
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (window == nullptr) {
        return 1;
    }
    window->resize(1000, 650);

    int saved = 0;
    // Only pictures that were actually saved are counted, for the exit status.
    auto shoot = [&](const QString& name) {
        if (window->grabWindow().save(outDir + u'/' + name)) {
            ++saved;
        }
    };
    // Each step waits long enough for the page to be built and drawn.
    const QList<std::function<void()>> steps = {
        [&] { context.switchTab(NavigationTab::Tasks); },
        [&] {
            shoot(u"tasks.png"_s);
            // Loads the files of row 0, so that the next step grabs the files popup of the first
            // task.
            if (TasksModel* model = tasksPageModel(window)) {
                model->loadTaskFiles(0);
            }
        },
        [&] { shoot(u"task-files.png"_s); },
        [&] {
            if (TasksModel* model = tasksPageModel(window)) {
                // No task is left current before the Share tab is shown.
                model->setCurrentTaskIdx(-1);
            }
            context.switchTab(NavigationTab::Share);
        },
        [&] {
            shoot(u"share.png"_s);
            app.quit();
        },
    };
    int next = 0;
    QTimer timer;
    timer.setInterval(1200);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        // Each timeout runs the next step in order. Once all steps have run, further timeouts do
        // nothing.
        if (next < steps.size()) {
            steps.at(next++)();
        }
    });
    timer.start();
    app.exec();

    // The engine is shut down after the event loop ends, while the context and the window still
    // exist.
    TaskMgr::shutdown();
    if (warnings > 0) {
        std::fprintf(stderr, "%d QML warning(s)\n", warnings);
    }
    return saved == 3 && warnings == 0 ? 0 : 1;
}
