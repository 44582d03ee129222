/*
 * Drives TasksModel, which fills a page's list of tasks, and TaskFilesModel, which backs a popup
 * of one task's files, against a running engine. Each test seeds that engine's tasks straight into
 * the stores before taskseed::startEngine. Both models write into DataSourceBaseOnIdx row lists,
 * watched by QAbstractItemModelTester, and rowsText shows which rows a step renewed. Engine work
 * ends on the engine's thread and reaches the models through posts to the main thread, so results
 * are awaited with QTRY and kWaitMs, while waitWithoutTheMainLoop lets the engine move without
 * delivering those posts. TaskMgrUIUpdate notices either come from the engine or are handed to
 * onTasksUIUpdate and onTaskFilesUIUpdate directly. Openings go to UrlRecorder instead of the
 * desktop, and questions and errors go to a MessageBoxStack that pressBoxButton answers.
 */
#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "bridge/taskmgr.h"
#include "core/store/transfertaskdb.h"
#include "core/util/shorttext.h"
#include "engine/filedownload.h"
#include "engine/taskleftovers.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/undeletabledir.h"
#include "tests/ui/support/pressbox.h"
#include "tests/ui/support/taskseed.h"
#include "ui/kit/messageboxstack.h"
#include "ui/models/datasourcebaseonidx.h"
#include "ui/models/mainthread.h"
#include "ui/models/taskfilesmodel.h"
#include "ui/models/tasksmodel.h"

using namespace Qt::StringLiterals;
using taskseed::Direction;
using taskseed::SeedFile;

namespace {

// Engine work (loads, starts, removals, the status flush) ends on its own
// thread: wide limits for machines under load.
constexpr int kWaitMs = 20000;

// The rows of a list as "0 1* 2", a "*" marking a row that is not one of
// `before` (a new row, whose view fetches its data again).
QString rowsText(const DataSourceBaseOnIdx& source, const QList<DataItem>& before) {
    QStringList parts;
    for (const DataItem& item : source.items()) {
        // A renewed row keeps its d, as "0 1* 2" shows. The star comes from the item comparing
        // unequal to every item of before, not from its index.
        parts.append(QString::number(item.d) + (before.contains(item) ? u""_s : u"*"_s));
    }
    return parts.join(QLatin1Char(' '));
}

// Stands in for the desktop's opener and records what it was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Every URL handed to the opener, in the order asked. The test's init empties it.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls the handler by its name through the meta-object, so it must be a
    // slot.
    void openUrl(const QUrl& url) { opened.append(url); }
};

// The files folder as a QString, for building the file URLs a test expects.
QString dirOf(const TempDir& dir) {
    return QString::fromStdString(dir.str());
}

// Waits for `done` on this thread without turning the main loop, so that
// nothing posted to it runs meanwhile; false after a wide limit.
template <typename Done>
bool waitWithoutTheMainLoop(Done done) {
    // A steady clock, so a changed wall clock cannot stretch or cut the limit.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        // Polls every 5 ms. done must read state that the engine's thread changes, since nothing
        // on this thread can change it meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// Each test gets a fresh data folder and files folder, and the engine is stopped after it, so
// seeded tasks never carry over from one test to the next.
class TasksModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // For the whole run, every file: URL given to QDesktopServices::openUrl reaches m_opener
        // and not the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opener, "openUrl");
    }
    // Unset before the test object, and with it m_opener, is destroyed.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void init() {
        // Made new for each test and destroyed in cleanup, after the engine has stopped.
        m_dataDir = std::make_unique<DataDirGuard>();
        m_files = std::make_unique<TempDir>();
        m_opener.opened.clear();
    }

    void cleanup() {
        // Stopped before the folders go, so none of the engine's pending work runs on folders
        // being removed.
        taskseed::stopEngine();
        m_files.reset();
        m_dataDir.reset();
    }

    void reloadListsEveryEngineRow_data() {
        QTest::addColumn<int>("tasks");
        QTest::newRow("no task") << 0;
        QTest::newRow("three tasks") << 3;
    }

    void reloadListsEveryEngineRow() {
        QFETCH(int, tasks);
        QStringList newestFirst;
        for (int i = 0; i < tasks; ++i) {
            // Even i are received tasks and odd i sent ones, so the list mixes both stores.
            const Direction direction = i % 2 == 0 ? Direction::Receive : Direction::Send;
            // Creation times rise with i and the model lists the newest first, so each uid is put
            // in front. For three tasks the expected order is the uids of i = 2, 1, 0.
            newestFirst.prepend(QString::fromStdString(
                seed(direction, 100 + i, "Peer " + std::to_string(i), {SeedFile{"a.txt"}})
                    .task.uid));
        }
        QVERIFY(taskseed::startEngine());

        TasksModel model;
        DataSourceBaseOnIdx rows;
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Without rows to rebuild a reload does nothing, now or later.
        model.reloadTasks();
        // Lets any posted rebuild run. None may, since no row list was set when the reload was
        // asked for.
        QCoreApplication::processEvents();
        // Setting the row list alone fills nothing, as the count of 0 shows.
        model.setTasksDataSrc(&rows);
        QCOMPARE(rows.count(), 0);

        model.registerUICallback();
        model.reloadTasks();
        // The rebuild waits for a later turn of the main thread.
        QCOMPARE(rows.count(), 0);
        // QTRY turns the main loop until the rebuild posted by reloadTasks has run.
        QTRY_COMPARE(rows.count(), tasks);
        for (int row = 0; row < tasks; ++row) {
            // Each row's d is its index into the engine's list of tasks.
            QCOMPARE(rows.items().at(row).d, row);
            // taskAt gives the task's fields as a map. The uid order proves the newest task comes
            // first.
            QCOMPARE(model.taskAt(row).toMap().value(u"uid"_s).toString(), newestFirst.at(row));
        }
        // Rows out of range give a null variant, in an empty list too: with no task, both -1 and 0
        // are null.
        QVERIFY(model.taskAt(-1).isNull());
        QVERIFY(model.taskAt(tasks).isNull());
    }

    void noticesRenewOrRemoveTaskRows_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("rootIdx");
        QTest::addColumn<int>("idx");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("rows");

        // Per the row names, op 2 with rootIdx -1 renews task rows idx to idx+count-1, cut to the
        // list. Here that is 1 to 1, so only row 1.
        QTest::newRow("one task row changed") << 2 << -1 << 1 << 1 << u"0 1* 2 3 4"_s;
        // -1 to 1 is cut to rows 0 and 1.
        QTest::newRow("changed range from before the first row")
            << 2 << -1 << -1 << 3 << u"0* 1* 2 3 4"_s;
        // 4 to 6 is cut to row 4 alone.
        QTest::newRow("changed range past the last row") << 2 << -1 << 4 << 3 << u"0 1 2 3 4*"_s;
        // The range starts past row 4, so no row changes.
        QTest::newRow("changed range outside the rows") << 2 << -1 << 7 << 1 << u"0 1 2 3 4"_s;
        // A rootIdx that names a task row means that task's file rows, which the task list does
        // not hold.
        QTest::newRow("file rows of a task changed") << 2 << 1 << 0 << 3 << u"0 1 2 3 4"_s;
        // Per the row names, op 3 removes rows. Removing row 2 of 5 leaves 4 rows, and the two
        // after it are renumbered and count as new to their view.
        QTest::newRow("row removed: later rows renumbered") << 3 << -1 << 2 << 1 << u"0 1 2* 3*"_s;
        // Removing the last row renumbers nothing, so no row is marked.
        QTest::newRow("last row removed") << 3 << -1 << 4 << 1 << u"0 1 2 3"_s;
        // Unlike a change, a removal of 3 rows from row 3 runs past row 4 and is ignored as a
        // whole, not cut.
        QTest::newRow("removal past the last row") << 3 << -1 << 3 << 3 << u"0 1 2 3 4"_s;
        // A removal whose rootIdx names a task only concerns file rows, so the task list keeps its
        // five rows.
        QTest::newRow("removal naming a file row") << 3 << 1 << 2 << 1 << u"0 1 2 3 4"_s;
        // An op the model does not know leaves the rows alone.
        QTest::newRow("unknown op") << 7 << -1 << 1 << 1 << u"0 1 2 3 4"_s;
    }

    void noticesRenewOrRemoveTaskRows() {
        QFETCH(int, op);
        QFETCH(int, rootIdx);
        QFETCH(int, idx);
        QFETCH(int, count);
        QFETCH(QString, rows);

        TasksModel model;
        DataSourceBaseOnIdx source;
        QAbstractItemModelTester tester(&source,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setTasksDataSrc(&source);
        // Five rows stand in for five engine tasks. No engine runs, so only the notice decides
        // what happens to the rows.
        source.resetRows(5);
        const QList<DataItem> before = source.items();

        // Called directly, the way the engine's notice would reach the model.
        model.onTasksUIUpdate(TaskMgrUIUpdate{op, rootIdx, idx, count});
        QCOMPARE(rowsText(source, before), rows);
    }

    void engineNoticesReachTheRows() {
        // The older creation time puts this task on row 1, below "New".
        const std::string older = seed(Direction::Send, 100, "Old", {SeedFile{"a.txt"}}).task.uid;
        seed(Direction::Send, 200, "New", {SeedFile{"b.txt"}});
        QVERIFY(taskseed::startEngine());
        TasksModel model;
        DataSourceBaseOnIdx rows;
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        showRows(model, rows, 2);
        const QList<DataItem> before = rows.items();

        // A sent task only becomes running; its row is told changed.
        TaskMgr::startTaskWithTid(older, true);
        // Row 1's fields are read from the engine again, and now show it running.
        QTRY_VERIFY_WITH_TIMEOUT(model.taskAt(1).toMap().value(u"running"_s).toBool(), kWaitMs);
        // Only row 1 is renewed; row 0 keeps its item.
        QTRY_COMPARE_WITH_TIMEOUT(rowsText(rows, before), u"0 1*"_s, kWaitMs);

        // Row 0 is "New", the later-created task.
        TaskMgr::removeTaskAt(0, {});
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 1, kWaitMs);
        // The one row left maps through its d to the older task's uid.
        QCOMPARE(model.taskAt(rows.items().at(0).d).toMap().value(u"uid"_s).toString(),
                 QString::fromStdString(older));
    }

    void modelsGoneIgnoreLateNotices() {
        const std::string uid = seed(Direction::Send, 100, "Peer", {SeedFile{"a.txt"}}).task.uid;
        QVERIFY(taskseed::startEngine());
        // A model that stays alive, used to tell when the engine's notice has been delivered.
        TasksModel witness;
        DataSourceBaseOnIdx witnessRows;
        showRows(witness, witnessRows, 1);

        // gone and goneFiles are destroyed while posts addressed to them may still be queued or on
        // their way.
        auto gone = std::make_unique<TasksModel>();
        DataSourceBaseOnIdx goneRows;
        showRows(*gone, goneRows, 1);
        int goneIdx = 0;
        // The binding reads and writes goneIdx, so any write made through its setter after the
        // model went would show in goneIdx.
        auto goneFiles = std::make_unique<TaskFilesModel>(
            TaskIdxBinding{[&goneIdx] { return goneIdx; }, [&goneIdx](int row) { goneIdx = row; }});
        // A reload asked for just before the model goes runs after it went.
        gone->reloadTasks();
        // Destroyed before the main loop turns, so the reload posted just above is still waiting.
        gone.reset();
        goneFiles.reset();

        const QList<DataItem> before = witnessRows.items();
        TaskMgr::startTaskWithTid(uid, true);
        // The witness heard the notice, so the gone models' posts ran as well.
        QTRY_COMPARE_WITH_TIMEOUT(rowsText(witnessRows, before), u"0*"_s, kWaitMs);
        // One more turn, for anything posted after the witness's update.
        QCoreApplication::processEvents();
        // goneRows keeps its one row: neither the reload nor the start notice touched rows for a
        // model that is gone.
        QCOMPARE(goneRows.count(), 1);
        // The files model never wrote its index after it was destroyed.
        QCOMPARE(goneIdx, 0);
    }

    void loadingTaskFilesOpensThePopup() {
        // Row 0 is the only task. b.txt is given more fields than the other two files.
        seed(Direction::Receive, 100, "Peer",
             {SeedFile{"a.txt"}, SeedFile{"b.txt", "text/plain", 10, 1, 10}, SeedFile{"c.txt"}});
        QVERIFY(taskseed::startEngine());
        TasksModel model;
        DataSourceBaseOnIdx rows;
        showRows(model, rows, 1);
        // The engine has not loaded the task's files yet, so before the load it counts 0.
        QCOMPARE(TaskMgr::filesCountOfTaskIdx(0), 0);

        // A row the engine no longer lists opens nothing and shows no overlay
        // that nothing would take away.
        model.loadTaskFiles(1);
        // -1 is out of range as well.
        model.loadTaskFiles(-1);
        QVERIFY(!model.isLoading());

        model.loadTaskFiles(0);
        // The overlay shows at once, while the load runs on the engine's thread.
        QVERIFY(model.isLoading());
        // The popup's row is set only once the load is done, not when it is asked for.
        QCOMPARE(model.currentTaskIdx(), -1);
        // By the time the index reads 0, the loading flag is already off.
        QTRY_COMPARE_WITH_TIMEOUT(model.currentTaskIdx(), 0, kWaitMs);
        QVERIFY(!model.isLoading());
        // All three seeded files were loaded.
        QCOMPARE(TaskMgr::filesCountOfTaskIdx(0), 3);
    }

    void rowsChangingUnderAPendingLoadDropIt_data() {
        QTest::addColumn<TaskMgrUIUpdate>("notice");
        QTest::addColumn<bool>("dropped");
        // Per the row names, op 1 reloads every row, so the row clicked may now hold another task
        // and the load is dropped.
        QTest::newRow("every row reloaded") << TaskMgrUIUpdate{1, 0, 0, 0} << true;
        // Removing row 1, below the loading row 0, still drops the load.
        QTest::newRow("another task row removed") << TaskMgrUIUpdate{3, -1, 1, 1} << true;
        QTest::newRow("the loading row removed") << TaskMgrUIUpdate{3, -1, 0, 1} << true;
        // A change to a row keeps that row's place, so the load goes on.
        QTest::newRow("a task row changed") << TaskMgrUIUpdate{2, -1, 0, 1} << false;
        // Changes to task 0's own file rows keep the load as well.
        QTest::newRow("file rows of the task changed") << TaskMgrUIUpdate{2, 0, 0, 2} << false;
    }

    // The row clicked may name another task once rows were removed or
    // reloaded, and a row removed before the engine took the request is
    // never answered: either way the overlay must go and no popup open.
    void rowsChangingUnderAPendingLoadDropIt() {
        QFETCH(TaskMgrUIUpdate, notice);
        QFETCH(bool, dropped);
        // A has the later time, so it is row 0 with two files, and B is row 1.
        seed(Direction::Receive, 200, "A", {SeedFile{"a.txt"}, SeedFile{"b.txt"}});
        seed(Direction::Receive, 100, "B", {SeedFile{"c.txt"}});
        QVERIFY(taskseed::startEngine());
        TasksModel model;
        DataSourceBaseOnIdx rows;
        showRows(model, rows, 2);

        // The notice below is handled before the main loop turns, so the engine's answer to this
        // load cannot have reached the model yet.
        model.loadTaskFiles(0);
        model.onTasksUIUpdate(notice);
        // A notice that drops the load takes the overlay away at once.
        QCOMPARE(model.isLoading(), !dropped);

        // The load's completion has reached the main thread once a later
        // job's has.
        bool fenced = false;
        // Row 1 is loaded only as a fence. Its callback runs on the engine's thread and posts the
        // flag back to the main thread.
        TaskMgr::loadTaskFilesOfTaskIdx(
            1, [&fenced] { postToMainThread([&fenced] { fenced = true; }); });
        QTRY_VERIFY_WITH_TIMEOUT(fenced, kWaitMs);
        // A dropped load never opens the popup; a kept one opens it on row 0.
        QCOMPARE(model.currentTaskIdx(), dropped ? -1 : 0);
        QVERIFY(!model.isLoading());
    }

    void clearAsksThenRemovesEveryTask() {
        const std::string sent = seed(Direction::Send, 100, "A", {SeedFile{"a.txt"}}).task.uid;
        const std::string received =
            seed(Direction::Receive, 200, "B", {SeedFile{"b.txt"}}).task.uid;
        QVERIFY(taskseed::startEngine());
        TasksModel model;
        DataSourceBaseOnIdx rows;
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        showRows(model, rows, 2);
        MessageBoxStack stack;

        // With no box stack set, a clear asks nothing and removes nothing: one box and two tasks
        // follow.
        model.clearAllTasks();
        model.setMsgboxStack(&stack);
        model.clearAllTasks();
        // Exactly one box, so the first call left none behind.
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.top()->title, u"Confirm to clear all task records?"_s);
        QCOMPARE(stack.top()->icon, MessageIcon::Question);
        QCOMPARE(stack.top()->primaryBtn, u"Yes"_s);
        QCOMPARE(stack.top()->secondaryBtn, u"No"_s);

        // Pressing the secondary button, "No", closes the box and clears nothing.
        pressBoxButton(stack, false);
        QCOMPARE(stack.count(), 0);
        QVERIFY(!model.isLoading());
        QCOMPARE(TaskMgr::taskCount(), 2);

        model.setMsgboxStack(&stack);

        model.clearAllTasks();
        // "Yes" starts the removal, and the overlay stays until the engine reports it done.
        pressBoxButton(stack, true);
        QVERIFY(model.isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), kWaitMs);
        // The removal notices empty the page's rows.
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 0, kWaitMs);
        QCOMPARE(stack.count(), 0);
        QCOMPARE(TaskMgr::taskCount(), 0);
        // Each task's folder in its own store is gone too, for both directions.
        QVERIFY(!std::filesystem::exists(TransferTaskDb(Direction::Send).taskDir(sent)));
        QVERIFY(!std::filesystem::exists(TransferTaskDb(Direction::Receive).taskDir(received)));
    }

    void failedClearShowsTheEnginesError() {
        const std::string stuck = seed(Direction::Send, 100, "A", {SeedFile{"a.txt"}}).task.uid;
        seed(Direction::Send, 200, "B", {SeedFile{"b.txt"}});
        QVERIFY(taskseed::startEngine());
        TasksModel model;
        DataSourceBaseOnIdx rows;
        showRows(model, rows, 2);
        MessageBoxStack stack;
        // Pins the older task's folder so the engine cannot delete it. works() tells whether this
        // file system allowed the pin.
        const UndeletableDir pinned(TransferTaskDb(Direction::Send).taskDir(stuck));
        if (!pinned.works()) {
            QSKIP("this file system cannot pin a folder");
        }

        model.setMsgboxStack(&stack);

        model.clearAllTasks();
        pressBoxButton(stack, true);
        // After the confirm box closes, one new box holds the engine's error.
        QTRY_COMPARE_WITH_TIMEOUT(stack.count(), 1, kWaitMs);
        QVERIFY(!model.isLoading());
        // Copied, so the checks read the box as it was when shown.
        const MessageBox box = *stack.top();
        QCOMPARE(box.icon, MessageIcon::Error);
        QVERIFY2(box.title.startsWith(u"Remove task failed. "_s), qPrintable(box.title));
        QCOMPARE(box.primaryBtn, u"OK"_s);
        QVERIFY(box.primaryAction);
        // No action: the window shows "OK" alone.
        QVERIFY(!box.secondaryAction);
        // The task that could not be removed stays, as it was.
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 1, kWaitMs);
        // The other task was removed, so the stuck one is now row 0.
        QCOMPARE(TaskMgr::taskAtIdx(0)->uid, stuck);
    }

    // A clear that leaves files of a received task behind names them in its
    // box, cut to what a box shows: the names come from the other device.
    void failedClearShowsTheFilesThatStayedCut() {
        std::vector<SeedFile> files;
        for (int i = 0; i < 12; ++i) {
            // Twelve names of more than 200 characters each, so listing them all would go far past
            // what a box shows.
            files.emplace_back(std::to_string(i) + std::string(200, 'n') + ".bin");
        }
        const taskseed::StoredTask task = seed(Direction::Receive, 100, "Peer", files);
        // The task's temporary key, read from the receive store, is needed to build the name each
        // unfinished file has on disk.
        std::string key;
        QVERIFY(TransferTaskDb(Direction::Receive).readTemporaryKey(task.task.uid, key));
        for (const TransferFile& file : task.files) {
            // One partial file per received file in the files folder, named as temporaryName
            // derives it from the file's name and a tag built from the key, the task uid and the
            // file uid.
            writeTextFile(
                m_files->str() + "/" +
                    temporaryName(file.file_name, temporaryTag(key, task.task.uid, file.uid, "")),
                "part");
        }
        QVERIFY(taskseed::startEngine());
        TasksModel model;
        DataSourceBaseOnIdx rows;
        showRows(model, rows, 1);
        MessageBoxStack stack;
        // Pinning the files folder keeps the partial files from being deleted by the clear.
        const UndeletableDir pinned(m_files->str());
        if (!pinned.works()) {
            QSKIP("this file system cannot pin a folder");
        }
        model.setMsgboxStack(&stack);

        model.clearAllTasks();
        pressBoxButton(stack, true);
        QTRY_COMPARE_WITH_TIMEOUT(stack.count(), 1, kWaitMs);
        const MessageBox box = *stack.top();
        QCOMPARE(box.icon, MessageIcon::Error);
        // The title begins with the engine's text for leftovers that stayed.
        QVERIFY2(box.title.startsWith(QString::fromUtf8(kLeftoversStayedError)),
                 qPrintable(box.title));
        // However many long names stayed, the title is at most one character longer than
        // kMaxShownMessageChars.
        QVERIFY2(box.title.size() <= static_cast<qsizetype>(kMaxShownMessageChars) + 1,
                 qPrintable(QString::number(box.title.size())));
        // The task's record is still removed; only its files stayed.
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 0, kWaitMs);
    }

    void popupShowsTheTaskAndItsFiles() {
        // LOUD.PNG has an upper-case type, waiting.jpg gets no thumbnail, and notes.txt is text of
        // 2048 bytes.
        const taskseed::StoredTask task =
            seed(Direction::Receive, 100, "Peer",
                 {SeedFile{"photo.png", "image/png"}, SeedFile{"LOUD.PNG", "IMAGE/PNG"},
                  SeedFile{"waiting.jpg", "image/jpeg"},
                  SeedFile{"notes.txt", "text/plain", 2048, 1, 2048}});
        // Thumbnails of the first two; the third has none yet.
        const QString taskDir =
            QString::fromStdString(TransferTaskDb(Direction::Receive).taskDir(task.task.uid));
        // A thumbnail is named after its file's uid with "_thumb.png", in the task's folder of the
        // receive store.
        const QString photoThumbnail =
            taskDir + u"/"_s + QString::fromStdString(task.files.at(0).uid) + u"_thumb.png"_s;
        for (const QString& path :
             {photoThumbnail,
              taskDir + u"/"_s + QString::fromStdString(task.files.at(1).uid) + u"_thumb.png"_s}) {
            // An 8x8 red picture, saved where each thumbnail is expected.
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(path));
        }
        QVERIFY(taskseed::startEngine());
        TasksModel tasks;
        DataSourceBaseOnIdx taskRows;
        showRows(tasks, taskRows, 1);
        tasks.loadTaskFiles(0);
        QTRY_COMPARE_WITH_TIMEOUT(tasks.currentTaskIdx(), 0, kWaitMs);

        TaskFilesModel files;
        // The files model follows the tasks model's current index, which is 0 after the load.
        files.setTasksModel(&tasks);
        QCOMPARE(files.taskIdx(), 0);
        QVERIFY(files.hasTask());
        QCOMPARE(files.task().toMap().value(u"uid"_s).toString(),
                 QString::fromStdString(task.task.uid));
        DataSourceBaseOnIdx fileRows;
        QAbstractItemModelTester tester(&fileRows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Unlike the tasks page, the reload fills the rows at once from the files the engine
        // already loaded.
        files.setFilesDataSrc(&fileRows);
        files.reloadTaskFiles();
        QCOMPARE(files.filesDataSrc(), &fileRows);
        QCOMPARE(fileRows.count(), 4);

        // Rows are looked up by name, since their order comes from the engine.
        QHash<QString, QVariantMap> byName;
        for (int i = 0; i < 4; ++i) {
            const QVariantMap file = files.fileAt(i).toMap();
            byName.insert(file.value(u"name"_s).toString(), file);
        }
        // Rows out of range give a null variant, on either side.
        QVERIFY(files.fileAt(4).isNull());
        QVERIFY(files.fileAt(-1).isNull());
        // notes.txt carries status 1, and its 2048 bytes show as "2kB".
        QCOMPARE(byName.value(u"notes.txt"_s).value(u"status"_s).toInt(), 1);
        QCOMPARE(byName.value(u"notes.txt"_s).value(u"total"_s).toString(), u"2kB"_s);

        // Only an image type in lower case whose thumbnail is there (in the
        // task's folder of the receive store) shows it.
        QCOMPARE(
            QUrl(byName.value(u"photo.png"_s).value(u"thumbnailUrl"_s).toString()).toLocalFile(),
            photoThumbnail);
        for (const QString& name : {u"LOUD.PNG"_s, u"waiting.jpg"_s, u"notes.txt"_s}) {
            QVERIFY2(byName.value(name).value(u"thumbnailUrl"_s).toString().isEmpty(),
                     qPrintable(name));
        }

        // Closing from the popup's side goes to the page's model.
        QSignalSpy idxChanged(&files, &TaskFilesModel::taskIdxChanged);
        // Changing only the tasks model's index is enough for the files model to follow.
        tasks.setCurrentTaskIdx(-1);
        QCOMPARE(files.taskIdx(), -1);
        // One taskIdxChanged signal for the one change.
        QCOMPARE(idxChanged.count(), 1);
    }

    void reloadOfAGoneRowClosesOnALaterTurn() {
        QVERIFY(taskseed::startEngine());
        // Row 4 of an engine with no tasks.
        int shown = 4;
        TaskFilesModel files(
            TaskIdxBinding{[&shown] { return shown; }, [&shown](int row) { shown = row; }});
        DataSourceBaseOnIdx fileRows;
        // Two old rows that the reload must clear.
        fileRows.resetRows(2);
        files.setFilesDataSrc(&fileRows);
        files.reloadTaskFiles();
        QVERIFY(!files.hasTask());
        QVERIFY(files.task().isNull());
        // The rows are emptied at once.
        QCOMPARE(fileRows.count(), 0);
        // Not while the popup is still appearing.
        QCOMPARE(shown, 4);
        // The close through the binding's setter comes on a later turn of the main loop.
        QTRY_COMPARE(shown, -1);
    }

    void popupNotices_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("rootIdx");
        QTest::addColumn<int>("idx");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("rereads");
        QTest::addColumn<QString>("rows");

        // A full reload closes the popup, since its row may now hold another task.
        QTest::newRow("every row reloaded") << 1 << 0 << 0 << 0 << true << false << u"0 1 2"_s;
        // Removing row 0, above the popup's row, closes it too, since row 1 would then hold a
        // moved task.
        QTest::newRow("another task removed") << 3 << -1 << 0 << 1 << true << false << u"0 1 2"_s;
        QTest::newRow("its own task removed") << 3 << -1 << 1 << 1 << true << false << u"0 1 2"_s;
        // A change to task row 1, the popup's own, rereads the task (one taskChanged) and leaves
        // the file rows alone.
        QTest::newRow("its task row changed") << 2 << -1 << 1 << 1 << false << true << u"0 1 2"_s;
        QTest::newRow("another task row changed")
            << 2 << -1 << 0 << 1 << false << false << u"0 1 2"_s;
        // rootIdx 1 names the popup's task. File rows 1 to 5 are cut to rows 1 and 2 of the 3, so
        // those two are renewed and the task is reread.
        QTest::newRow("its file rows changed") << 2 << 1 << 1 << 5 << false << true << u"0 1* 2*"_s;
        QTest::newRow("its file rows past the list")
            << 2 << 1 << 3 << 1 << false << true << u"0 1 2"_s;
        // File rows of task 0 do not concern a popup on row 1.
        QTest::newRow("file rows of another task")
            << 2 << 0 << 0 << 3 << false << false << u"0 1 2"_s;
        // An op the popup does not know changes nothing.
        QTest::newRow("unknown op") << 5 << 1 << 0 << 1 << false << false << u"0 1 2"_s;
    }

    void popupNotices() {
        QFETCH(int, op);
        QFETCH(int, rootIdx);
        QFETCH(int, idx);
        QFETCH(int, count);
        QFETCH(bool, closes);
        QFETCH(bool, rereads);
        QFETCH(QString, rows);

        // B is newer and so takes row 0, which leaves task A on row 1, where the popup is shown.
        seed(Direction::Send, 100, "A", {SeedFile{"a.txt"}});
        seed(Direction::Send, 200, "B", {SeedFile{"b.txt"}});
        QVERIFY(taskseed::startEngine());
        int shown = 1;
        TaskFilesModel files(
            TaskIdxBinding{[&shown] { return shown; }, [&shown](int row) { shown = row; }});
        DataSourceBaseOnIdx fileRows;
        QAbstractItemModelTester tester(&fileRows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        files.setFilesDataSrc(&fileRows);
        // The rows are reset to three after the reload, so the notice alone decides what happens
        // to them.
        files.reloadTaskFiles();
        fileRows.resetRows(3);
        const QList<DataItem> before = fileRows.items();
        // Counts each reread of the task.
        QSignalSpy reread(&files, &TaskFilesModel::taskChanged);

        files.onTaskFilesUIUpdate(TaskMgrUIUpdate{op, rootIdx, idx, count});
        QCOMPARE(shown, closes ? -1 : 1);
        QCOMPARE(reread.count(), rereads ? 1 : 0);
        QCOMPARE(rowsText(fileRows, before), rows);
    }

    void engineChangesReachThePopup() {
        const taskseed::StoredTask task =
            seed(Direction::Send, 100, "Peer", {SeedFile{"a.txt"}, SeedFile{"b.txt"}});
        QVERIFY(taskseed::startEngine());
        TasksModel tasks;
        DataSourceBaseOnIdx taskRows;
        showRows(tasks, taskRows, 1);
        tasks.loadTaskFiles(0);
        QTRY_COMPARE_WITH_TIMEOUT(tasks.currentTaskIdx(), 0, kWaitMs);
        TaskFilesModel files;
        // Bound to the tasks model, whose current index is now 0.
        files.setTasksModel(&tasks);
        DataSourceBaseOnIdx fileRows;
        files.setFilesDataSrc(&fileRows);
        files.reloadTaskFiles();
        QCOMPARE(fileRows.count(), 2);
        QVERIFY(!files.task().toMap().value(u"running"_s).toBool());

        // Starts the popup's task through the engine.
        files.startTask();
        QTRY_VERIFY_WITH_TIMEOUT(files.task().toMap().value(u"running"_s).toBool(), kWaitMs);

        // A peer's report reaches the file's row at the next flush.
        ExpTransferFileStatus done;
        done.p().status = 1;
        done.p().offset = 1000;
        // The file's uid is taken before the report, because its row can move afterwards.
        const std::string fid = files.fileAt(0).toMap().value(u"uid"_s).toString().toStdString();
        const QList<DataItem> before = fileRows.items();
        TaskMgr::updateRunningStatusWithTid(task.task.uid, true, fid, done);
        QTRY_VERIFY_WITH_TIMEOUT(rowsText(fileRows, before).contains(u'*'), kWaitMs);
        int doneRow = -1;
        // The file is found again by uid, since the report may have changed its row.
        for (int i = 0; i < 2; ++i) {
            if (files.fileAt(i).toMap().value(u"uid"_s).toString().toStdString() == fid) {
                doneRow = i;
            }
        }
        QVERIFY(doneRow >= 0);
        QCOMPARE(files.fileAt(doneRow).toMap().value(u"status"_s).toInt(), 1);

        files.stopTask();
        QTRY_VERIFY_WITH_TIMEOUT(!files.task().toMap().value(u"running"_s).toBool(), kWaitMs);
        // Stopping the task leaves the popup open on row 0.
        QCOMPARE(tasks.currentTaskIdx(), 0);
    }

    void openingGoesThroughTheOpeningUrls() {
        const QString folder = dirOf(*m_files);
        // Two real files in the files folder: one readable and writable, one executable as well.
        writeFile(folder + u"/notes.txt"_s, QFile::ReadOwner | QFile::WriteOwner);
        writeFile(folder + u"/run.sh"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The received task is newer, so it is row 0; the sent task below is row 1.
        seed(Direction::Receive, 200, "Peer",
             {SeedFile{"notes.txt", "text/plain", 5, 1, 5},
              SeedFile{"run.sh", "text/plain", 5, 1, 5}});
        seed(Direction::Send, 100, "Peer", {SeedFile{"notes.txt", "text/plain", 5}});
        QVERIFY(taskseed::startEngine());
        // Both rows' files are loaded by hand, since no TasksModel asks for them here.
        for (int row = 0; row < 2; ++row) {
            TaskMgr::loadTaskFilesOfTaskIdx(row, {});
            QTRY_VERIFY_WITH_TIMEOUT(TaskMgr::filesCountOfTaskIdx(row) > 0, kWaitMs);
        }
        int shown = 0;
        // A setter that ignores writes, so the popup's row stays 0.
        TaskFilesModel received(TaskIdxBinding{[&shown] { return shown; }, [](int) {}});
        QVERIFY(received.hasTask());

        QHash<QString, int> rowOf;
        for (int i = 0; i < 2; ++i) {
            rowOf.insert(received.fileAt(i).toMap().value(u"name"_s).toString(), i);
        }
        received.openTaskFile(rowOf.value(u"notes.txt"_s));
        // Something the desktop would run is shown in its folder instead.
        received.openTaskFile(rowOf.value(u"run.sh"_s));
        // Row 7 does not exist, so nothing opens.
        received.openTaskFile(7);
        // A received task's save folder opens as a folder URL.
        received.openSaveFolder();
        // Three openings in order: notes.txt itself, the folder for run.sh, and the save folder.
        QCOMPARE(m_opener.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(folder + u"/notes.txt"_s),
                              QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder)}));

        m_opener.opened.clear();
        int sentRow = 1;
        // Row 1 is the sent task.
        TaskFilesModel sent(TaskIdxBinding{[&sentRow] { return sentRow; }, [](int) {}});
        // A sent task has no save folder to open.
        sent.openSaveFolder();
        QVERIFY(m_opener.opened.isEmpty());
        // Its file opens at the path it was sent from.
        sent.openTaskFile(0);
        QCOMPARE(m_opener.opened, (QList<QUrl>{QUrl::fromLocalFile(folder + u"/notes.txt"_s)}));

        // Without a task nothing opens.
        m_opener.opened.clear();
        // Row 9 is past both tasks.
        int none = 9;
        TaskFilesModel empty(TaskIdxBinding{[&none] { return none; }, [](int) {}});
        empty.openSaveFolder();
        empty.openTaskFile(0);
        QVERIFY(m_opener.opened.isEmpty());
    }

    // A received file's name is the sender's bytes, UTF-8 or not: the file
    // opened is exactly the one on disk.
    void aFileNamedInBytesThatAreNoUtf8OpensItself() {
        // Byte 0xE9 alone is not UTF-8, and "#" and "%" have meanings in a URL, so each must reach
        // the URL intact.
        const std::string name = "caf\xe9 #1%.txt";
        const std::string path = m_files->str() + "/" + name;
        writeTextFile(path, "hello");
        seed(Direction::Receive, 200, "Peer", {SeedFile{name, "text/plain", 5, 1, 5}});
        QVERIFY(taskseed::startEngine());
        TaskMgr::loadTaskFilesOfTaskIdx(0, {});
        QTRY_VERIFY_WITH_TIMEOUT(TaskMgr::filesCountOfTaskIdx(0) > 0, kWaitMs);
        int shown = 0;
        TaskFilesModel files(TaskIdxBinding{[&shown] { return shown; }, [](int) {}});
        files.openTaskFile(0);
        QCOMPARE(m_opener.opened.size(), 1);
        const QUrl opened = m_opener.opened.front();
        QCOMPARE(opened.scheme(), u"file"_s);
        // The percent-decoded path bytes must equal the path on disk byte for byte, not a form
        // with replacement marks.
        QCOMPARE(QByteArray::fromPercentEncoding(opened.path(QUrl::FullyEncoded).toLatin1()),
                 QByteArray::fromStdString(path));
    }

    // "Yes" deletes the task the popup shows, by its key, even when the
    // engine's rows moved before the notice of it reached the popup (a stop
    // to a silent sender can hold the engine's notices for seconds).
    void deleteRemovesTheShownTaskWhereverItsRowWent_data() {
        QTest::addColumn<bool>("shownTaskGoneFirst");
        QTest::newRow("a task above it went first") << false;
        QTest::newRow("the shown task itself went first") << true;
    }

    void deleteRemovesTheShownTaskWhereverItsRowWent() {
        QFETCH(bool, shownTaskGoneFirst);
        // Created at 300, 200 and 100, these take rows 0, 1 and 2, so the shown task is row 1.
        const std::string newest = seed(Direction::Send, 300, "C", {SeedFile{"c.txt"}}).task.uid;
        const std::string shownTask =
            seed(Direction::Receive, 200, "B", {SeedFile{"b.txt"}}).task.uid;
        const std::string oldest = seed(Direction::Send, 100, "A", {SeedFile{"a.txt"}}).task.uid;
        QVERIFY(taskseed::startEngine());
        int shown = 1;
        TaskFilesModel files(
            TaskIdxBinding{[&shown] { return shown; }, [&shown](int row) { shown = row; }});
        QCOMPARE(files.task().toMap().value(u"uid"_s).toString(),
                 QString::fromStdString(shownTask));
        MessageBoxStack stack;
        files.setMsgboxStack(&stack);
        // The confirm box is open before the rows move.
        files.deleteTask();

        // The rows move in the engine; the main loop does not turn, so the
        // popup has not heard of it when "Yes" is pressed.
        if (shownTaskGoneFirst) {
            // The bool picks the store, true for send and false for receive, matching taskIdxByTid
            // below.
            TaskMgr::removeTaskWithTid(shownTask, false, {});
        } else {
            TaskMgr::removeTaskWithTid(newest, true, {});
        }
        // Either way, two tasks remain in the engine.
        QVERIFY(waitWithoutTheMainLoop([] { return TaskMgr::taskCount() == 2; }));
        // The popup was never told, so its row is still 1.
        QCOMPARE(shown, 1);
        // "Yes" is pressed while row 1 holds either another task (oldest) or the shown task
        // already gone.
        pressBoxButton(stack, true);

        QTRY_VERIFY_WITH_TIMEOUT(!files.isLoading(), kWaitMs);
        QCOMPARE(stack.count(), 0);
        QCOMPARE(TaskMgr::taskIdxByTid(shownTask, false), -1);
        // oldest, now on row 1, is not deleted.
        QVERIFY(TaskMgr::taskIdxByTid(oldest, true) >= 0);
        // newest survives only when it was not the task removed by hand.
        QCOMPARE(TaskMgr::taskIdxByTid(newest, true) >= 0, shownTaskGoneFirst);
    }

    // A row that holds another task than the one the popup opened on is not
    // shown as if it were the popup's task: the popup closes instead.
    void aRowThatNowHoldsAnotherTaskClosesThePopup() {
        // Rows are C 0, B 1 and A 2; the popup opens on B at row 1.
        const std::string newest = seed(Direction::Send, 300, "C", {SeedFile{"c.txt"}}).task.uid;
        seed(Direction::Receive, 200, "B", {SeedFile{"b.txt"}});
        // a.txt exists on disk, so opening A's file would reach the recorder if the popup took A
        // for its task.
        writeTextFile(m_files->str() + "/a.txt", "a");
        seed(Direction::Send, 100, "A", {SeedFile{"a.txt"}});
        QVERIFY(taskseed::startEngine());
        // A's files are loaded on row 2. Once C goes, A moves up to row 1, the popup's row.
        TaskMgr::loadTaskFilesOfTaskIdx(2, {});
        QTRY_COMPARE_WITH_TIMEOUT(TaskMgr::filesCountOfTaskIdx(2), 1, kWaitMs);
        int shown = 1;
        TaskFilesModel files(
            TaskIdxBinding{[&shown] { return shown; }, [&shown](int row) { shown = row; }});
        // The popup holds task B on row 1.
        QVERIFY(files.hasTask());
        TaskMgr::removeTaskWithTid(newest, true, {});
        QVERIFY(waitWithoutTheMainLoop([] { return TaskMgr::taskCount() == 2; }));
        // The row's files are the other task's: none is shown or opened.
        QVERIFY(files.fileAt(0).isNull());
        // No file of A opens.
        files.openTaskFile(0);
        QVERIFY(m_opener.opened.isEmpty());
        // Reloading finds that row 1 now holds another task and drops it.
        files.loadTask();
        QVERIFY(!files.hasTask());
        // Neither start nor stop acts on A.
        files.startTask();
        files.stopTask();
        QTRY_COMPARE(shown, -1);
        // A, now on row 1, was never started.
        QVERIFY(!TaskMgr::taskAtIdx(1)->running);
    }

    // When a task ends its files are sorted again (failed first): every row
    // of the open popup is drawn again, so none shows a file twice.
    void rowsSortedAtTheEndAreAllDrawnAgain() {
        const taskseed::StoredTask task =
            seed(Direction::Send, 100, "Peer",
                 {SeedFile{"a.txt"}, SeedFile{"b.txt"}, SeedFile{"c.txt"}});
        QVERIFY(taskseed::startEngine());
        TaskMgr::loadTaskFilesOfTaskIdx(0, {});
        // All three files are loaded before the popup is bound to row 0.
        QTRY_COMPARE_WITH_TIMEOUT(TaskMgr::filesCountOfTaskIdx(0), 3, kWaitMs);
        int shown = 0;
        TaskFilesModel files(TaskIdxBinding{[&shown] { return shown; }, [](int) {}});
        DataSourceBaseOnIdx fileRows;
        files.setFilesDataSrc(&fileRows);
        files.reloadTaskFiles();
        QCOMPARE(fileRows.count(), 3);
        files.startTask();
        QTRY_VERIFY_WITH_TIMEOUT(files.task().toMap().value(u"running"_s).toBool(), kWaitMs);

        // Files a and b report done, in the order of their seeds.
        ExpTransferFileStatus done;
        done.p().status = 1;
        done.p().offset = 1000;
        TaskMgr::updateRunningStatusWithTid(task.task.uid, true, task.files[0].uid, done);
        TaskMgr::updateRunningStatusWithTid(task.task.uid, true, task.files[1].uid, done);
        QTRY_COMPARE_WITH_TIMEOUT(files.fileAt(1).toMap().value(u"status"_s).toInt(), 1, kWaitMs);
        const QList<DataItem> before = fileRows.items();

        // c fails, which ends the task and sorts its files again with the failed one first.
        ExpTransferFileStatus failed;
        failed.p().status = -1;
        failed.p().error = "disk full";
        TaskMgr::updateRunningStatusWithTid(task.task.uid, true, task.files[2].uid, failed);
        // The task takes the failed status -1 as well.
        QTRY_COMPARE_WITH_TIMEOUT(files.task().toMap().value(u"status"_s).toInt(), -1, kWaitMs);
        // All three rows are renewed, not just the failed file's row.
        QTRY_COMPARE(rowsText(fileRows, before), u"0* 1* 2*"_s);
        // The failed c.txt now leads.
        QCOMPARE(files.fileAt(0).toMap().value(u"name"_s).toString(), u"c.txt"_s);
        QCOMPARE(files.fileAt(0).toMap().value(u"status"_s).toInt(), -1);
    }

    void deleteAsksThenRemovesTheTask() {
        seed(Direction::Send, 100, "A", {SeedFile{"a.txt"}});
        const std::string shownTask =
            seed(Direction::Receive, 200, "B", {SeedFile{"b.txt"}}).task.uid;
        QVERIFY(taskseed::startEngine());
        TasksModel tasks;
        DataSourceBaseOnIdx taskRows;
        showRows(tasks, taskRows, 2);
        tasks.loadTaskFiles(0);
        QTRY_COMPARE_WITH_TIMEOUT(tasks.currentTaskIdx(), 0, kWaitMs);
        TaskFilesModel files;
        files.setTasksModel(&tasks);
        MessageBoxStack stack;

        // No stack yet, so nothing is asked.
        files.deleteTask();
        files.setMsgboxStack(&stack);
        files.deleteTask();
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.top()->title, u"Confirm to to delete this task?"_s);
        QCOMPARE(stack.top()->icon, MessageIcon::Question);
        pressBoxButton(stack, false);
        QCOMPARE(stack.count(), 0);
        QVERIFY(!files.isLoading());
        QCOMPARE(TaskMgr::taskCount(), 2);
        // "No" leaves the popup open on row 0.
        QCOMPARE(tasks.currentTaskIdx(), 0);

        files.setMsgboxStack(&stack);

        files.deleteTask();
        pressBoxButton(stack, true);
        // The overlay shows until the removal is done.
        QVERIFY(files.isLoading());
        // The removal notice closes the popup and takes the page's row away.
        QTRY_COMPARE_WITH_TIMEOUT(tasks.currentTaskIdx(), -1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(taskRows.count(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!files.isLoading(), kWaitMs);
        QCOMPARE(stack.count(), 0);
        // Only the receive store's task went; the sent one stays.
        QCOMPARE(TaskMgr::taskIdxByTid(shownTask, false), -1);
        QVERIFY(!std::filesystem::exists(TransferTaskDb(Direction::Receive).taskDir(shownTask)));
    }

    void failedDeleteShowsTheEnginesError() {
        const std::string stuck = seed(Direction::Send, 100, "A", {SeedFile{"a.txt"}}).task.uid;
        QVERIFY(taskseed::startEngine());
        int shown = 0;
        TaskFilesModel files(
            TaskIdxBinding{[&shown] { return shown; }, [&shown](int row) { shown = row; }});
        MessageBoxStack stack;
        const UndeletableDir pinned(TransferTaskDb(Direction::Send).taskDir(stuck));
        if (!pinned.works()) {
            QSKIP("this file system cannot pin a folder");
        }

        files.setMsgboxStack(&stack);

        files.deleteTask();
        pressBoxButton(stack, true);
        // The confirm box is replaced by one error box.
        QTRY_COMPARE_WITH_TIMEOUT(stack.count(), 1, kWaitMs);
        QVERIFY(!files.isLoading());
        const MessageBox box = *stack.top();
        QCOMPARE(box.icon, MessageIcon::Error);
        QVERIFY2(box.title.startsWith(u"Remove task failed. "_s), qPrintable(box.title));
        QVERIFY(!box.secondaryAction);
        // The task, its row and the popup stay.
        QCOMPARE(shown, 0);
        QVERIFY(files.hasTask());
        // The engine still holds its one task.
        QCOMPARE(TaskMgr::taskCount(), 1);
    }

private:
    // Stores a task in the data folder before the engine starts, its files pointing into m_files.
    // A store that fails ends the whole run through qFatal, as every test depends on its seeds.
    taskseed::StoredTask seed(Direction direction, int64_t created, const std::string& peer,
                              const std::vector<SeedFile>& files) {
        const taskseed::StoredTask task =
            taskseed::storeTask(direction, created, peer, m_files->str(), files);
        if (!task.stored()) {
            qFatal("the task could not be stored: %s", task.lastErr.c_str());
        }
        return task;
    }

    // Wires the page's rows as the Tasks page does and waits for them.
    static void showRows(TasksModel& model, DataSourceBaseOnIdx& rows, int expected) {
        model.setTasksDataSrc(&rows);
        // loadTasks fills the rows on a later turn, hence the wait.
        model.loadTasks();
        QTRY_COMPARE(rows.count(), expected);
    }

    // Writes five bytes, then sets the permissions, so that an executable bit can be given.
    static void writeFile(const QString& path, QFile::Permissions permissions) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello");
        file.close();
        QVERIFY(file.setPermissions(permissions));
    }

    // Held by pointer so that init makes new ones and cleanup removes them in a set order, after
    // the engine stops.
    std::unique_ptr<DataDirGuard> m_dataDir;
    std::unique_ptr<TempDir> m_files;
    // A member, so the URL handler's target lives as long as the test object does.
    UrlRecorder m_opener;
};

// A GUI application: the desktop's opener belongs to Qt GUI.
QTEST_MAIN(TasksModelTest)
#include "tasksmodel_test.moc"
