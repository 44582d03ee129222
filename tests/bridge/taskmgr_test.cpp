/*
 * Exercises the TaskMgr facade over the engine's task table. globalInit loads the stored tasks
 * through the task queue and posts a notice. After that, taskCount, taskAtIdx, filesCountOfTaskIdx
 * and taskFileAtTaskIdx read rows from the calling thread. Starts, stops, file loads, removals,
 * clears and status updates run as queued jobs. They report back through UI-update notices to
 * handler-owned registrations, or through result blocks. Tests wait for a notice with
 * NoticeRecorder, or for the queue with drainTaskQueue, before reading.
 */
#include "bridge/taskmgr.h"
#include "bridge/servermodel.h"
#include "engine/engineglobals.h"
#include "engine/tasktable.h"
#include "tests/engine/enginetesting.h"
#include "tests/support/eventlog.h"
#include "tests/support/gate.h"
#include "tests/support/treesnapshot.h"

#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Notices = std::vector<std::string>;

// Records the notices that reach the interface through one registration.
struct BlockRecorder {
    // Shared, so the block keeps the log alive after the recorder is gone.
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();

    // Rebuilds a UIUpdate from the four delivered fields, so the recorded text can be compared
    // with strings such as "{2,-1,4,1}".
    TaskMgrUICallbackBlock block() const {
        return [log = log](const TaskMgrUIUpdate& update) {
            log->add(noticeText(UIUpdate{update.op, update.rootIdx, update.idx, update.count}));
        };
    }
};

// Posts a notice the way an engine job does; postUIUpdate takes the lock object, so one is held
// for the call.
void postNotice(const UIUpdate& update) {
    TaskLock lock;
    postUIUpdate(lock, update);
}

class TaskMgrTest : public EngineTest {};

// Rows come newest first: the task stored with 200 is row 0 and the one stored with 100 is row 1.
TEST_F(TaskMgrTest, ReadMethodsListStoredTasksNewestFirst) {
    const StoredTask older = storeTask(TransferTaskDb::Direction::Send, 100, {1, 0});
    const StoredTask newer = storeTask(TransferTaskDb::Direction::Receive, 200, {1, 1, -1});
    NoticeRecorder loaded;
    TaskMgr::globalInit();
    ASSERT_TRUE(loaded.waitForCount(1));

    EXPECT_EQ(TaskMgr::taskCount(), 2);
    // taskIdxByTid matches uid and direction together; true looks among sent tasks.
    EXPECT_EQ(TaskMgr::taskIdxByTid(newer.task.uid, false), 0);
    EXPECT_EQ(TaskMgr::taskIdxByTid(older.task.uid, true), 1);
    // The same id in the other direction is another task.
    EXPECT_EQ(TaskMgr::taskIdxByTid(older.task.uid, false), -1);
    EXPECT_EQ(TaskMgr::taskIdxByTid("", false), -1);

    const std::optional<TaskMgrTaskItem> first = TaskMgr::taskAtIdx(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->uid, newer.task.uid);
    EXPECT_FALSE(first->fromMe);
    // Stored file states 1, 1 and -1 give 2 successes and 1 failure, so 3 of 3 are finished.
    EXPECT_EQ(first->progressDesc, "Files: 3 / 3, 1 failed");
    EXPECT_FALSE(first->running);
    // A received task that ended with a failure can be started again; a sent task cannot.
    EXPECT_TRUE(first->startable);
    const std::optional<TaskMgrTaskItem> second = TaskMgr::taskAtIdx(1);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->fromMe);
    EXPECT_FALSE(second->startable);

    // Out-of-range rows, including both int32 extremes, give no item and zero files.
    for (const int32_t row : {-1, 2, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(TaskMgr::taskAtIdx(row)) << row;
        EXPECT_EQ(TaskMgr::filesCountOfTaskIdx(row), 0) << row;
        EXPECT_FALSE(TaskMgr::taskFileAtTaskIdx(row, 0)) << row;
    }
    // Files are not loaded before a start or a load.
    EXPECT_EQ(TaskMgr::filesCountOfTaskIdx(0), 0);
    for (const int32_t file : {-1, 0, 1, 2}) {
        EXPECT_FALSE(TaskMgr::taskFileAtTaskIdx(0, file)) << file;
    }
}

TEST_F(TaskMgrTest, FileRowsReadTheLoadedFilesInFileOrder) {
    const StoredTask stored = storeTask(TransferTaskDb::Direction::Receive, 100, {1, -1, 0});
    NoticeRecorder loaded;
    TaskMgr::globalInit();
    ASSERT_TRUE(loaded.waitForCount(1));
    // What a start does; the rows then read the table as it stands.
    ASSERT_TRUE(setLoadedAndRunning(stored));
    ASSERT_EQ(TaskMgr::filesCountOfTaskIdx(0), 3);
    std::vector<int32_t> statuses;
    for (int32_t i = 0; i < 3; ++i) {
        const std::optional<TaskMgrFileItem> item = TaskMgr::taskFileAtTaskIdx(0, i);
        ASSERT_TRUE(item) << i;
        EXPECT_EQ(item->tid, stored.task.uid);
        EXPECT_FALSE(item->fromMe);
        // While the task runs, a file counts as running only while its status is 0.
        EXPECT_EQ(item->running, item->status == 0);
        statuses.push_back(item->status);
    }
    // Stored as 1, -1, 0, the rows read -1, 0, 1.
    EXPECT_EQ(statuses, (std::vector<int32_t>{-1, 0, 1}));
    // Row 3 is one past the three files.
    EXPECT_FALSE(TaskMgr::taskFileAtTaskIdx(0, 3));
    EXPECT_TRUE(TaskMgr::taskAtIdx(0)->running);
}

TEST_F(TaskMgrTest, NoticesReachRegistrationsWhileTheirOwnerHoldsItsToken) {
    NoticeRecorder loaded;
    TaskMgr::globalInit();
    // The start-up load's notice is delivered before the registrations below.
    ASSERT_TRUE(loaded.waitForCount(1));

    // Four handlers test four lifetimes: one closed later, one renewed later, one registered
    // twice, and a temporary one further down.
    ExpCallBackHandler closed;
    ExpCallBackHandler renewed;
    ExpCallBackHandler twice;
    BlockRecorder closedLog;
    BlockRecorder beforeRenew;
    BlockRecorder afterRenew;
    BlockRecorder twiceLog;
    TaskMgr::registerUICallbackWithHandler(closed, closedLog.block());
    TaskMgr::registerUICallbackWithHandler(renewed, beforeRenew.block());
    TaskMgr::registerUICallbackWithHandler(twice, twiceLog.block());
    TaskMgr::registerUICallbackWithHandler(twice, twiceLog.block());
    // An empty block is never registered, so it is never called.
    TaskMgr::registerUICallbackWithHandler(twice, TaskMgrUICallbackBlock());

    // twiceLog is registered twice and gets each notice twice, so a count of 2 means this notice
    // has been delivered.
    postNotice(UIUpdate::taskRowChanged(4));
    ASSERT_TRUE(twiceLog.log->waitForCount(2));

    closed.close();
    // renew drops the registrations made before it and leaves the handler open, so beforeRenew
    // keeps only the first notice.
    renewed.renew();
    TaskMgr::registerUICallbackWithHandler(renewed, afterRenew.block());
    // A closed handler registers nothing.
    TaskMgr::registerUICallbackWithHandler(closed, closedLog.block());
    {
        // Destroying a handler ends its registrations as well.
        ExpCallBackHandler temporary;
        TaskMgr::registerUICallbackWithHandler(temporary, closedLog.block());
    }
    postNotice(UIUpdate::taskRowRemoved(2));
    ASSERT_TRUE(twiceLog.log->waitForCount(4));
    // Draining waits out any late delivery before the logs are compared.
    ASSERT_TRUE(drainTaskQueue());

    // closedLog got one notice. The close, the registration on the closed handler and the
    // destroyed temporary handler together kept it from getting the second.
    EXPECT_EQ(closedLog.log->events(), (Notices{"{2,-1,4,1}"}));
    EXPECT_EQ(beforeRenew.log->events(), (Notices{"{2,-1,4,1}"}));
    EXPECT_EQ(afterRenew.log->events(), (Notices{"{3,-1,2,1}"}));
    EXPECT_EQ(twiceLog.log->events(),
              (Notices{"{2,-1,4,1}", "{2,-1,4,1}", "{3,-1,2,1}", "{3,-1,2,1}"}));
    EXPECT_TRUE(closed.isClosed());
    EXPECT_FALSE(renewed.isClosed());
}

TEST_F(TaskMgrTest, ReadsFromTheInterfaceThreadWhileJobsChangeTheTable) {
    for (int i = 0; i < 20; ++i) {
        storeTask(TransferTaskDb::Direction::Receive, 100 + i, {0, 1});
    }
    TaskMgr::globalInit();
    // Jobs rebuild the table again and again while this thread reads rows.
    for (int i = 0; i < 10; ++i) {
        // Ten reloads queued back to back, each replacing all 20 rows.
        taskQueue().post(loadStoredTasks, 0);
    }
    std::atomic<bool> reloadsDone{false};
    // Queued after the reloads, so it ends the reading loop once they have run.
    taskQueue().post([&reloadsDone] { reloadsDone = true; }, 0);
    while (!reloadsDone) {
        // Each rebuild replaces the rows as a whole under the lock, so a row
        // below the count read before it is still there.
        const int32_t count = TaskMgr::taskCount();
        ASSERT_TRUE(count == 0 || count == 20) << count;
        for (int32_t row = 0; row < count; ++row) {
            ASSERT_TRUE(TaskMgr::taskAtIdx(row)) << row;
            // Reloads never load files, so every row has none.
            EXPECT_EQ(TaskMgr::filesCountOfTaskIdx(row), 0);
        }
        // Lets the jobs have the lock: taken back at once, it would starve them.
        std::this_thread::yield();
    }
    EXPECT_EQ(TaskMgr::taskCount(), 20);
}

// What a result block received, and whether the task lock was free when the block ran.
struct Result {
    bool ok = false;
    std::string error;
    bool taskLockFree = false;
};

// Collects the result a removal or a clear hands to its block.
class ResultCatcher {
public:
    // The promise sits in a shared_ptr so the block stays copyable. Each catcher takes one result,
    // because a second set_value on a std::promise throws.
    TaskMgrResultBlock block() {
        return [promise = m_promise](bool ok, const std::string& error) {
            // Blocks run after the job released the task lock.
            const bool lockFree = TaskLock::isFree();
            promise->set_value(Result{ok, error, lockFree});
        };
    }
    // Returns nullopt after 20 seconds, so a block that is never called fails the test instead of
    // hanging it.
    std::optional<Result> wait() {
        if (m_future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            return std::nullopt;
        }
        return m_future.get();
    }

private:
    std::shared_ptr<std::promise<Result>> m_promise = std::make_shared<std::promise<Result>>();
    std::future<Result> m_future = m_promise->get_future();
};

// Uids of all rows in row order, read from this thread.
std::vector<std::string> rowUids() {
    std::vector<std::string> uids;
    for (int32_t row = 0; row < TaskMgr::taskCount(); ++row) {
        uids.push_back(TaskMgr::taskAtIdx(row)->uid);
    }
    return uids;
}

// Files stored as 0 and 1 give 1 of 2 done; while the task runs it is not startable.
TEST_F(TaskMgrTest, SentTaskStartsAndStopsThroughTheFacade) {
    const StoredTask sent = storeTask(TransferTaskDb::Direction::Send, 100, {0, 1});
    NoticeRecorder loaded;
    TaskMgr::globalInit(EngineConfig{20, 2000});
    ASSERT_TRUE(loaded.waitForCount(1));

    TaskMgr::startTaskWithTid(sent.task.uid, true);
    ASSERT_TRUE(eventually([] { return TaskMgr::taskAtIdx(0)->running; }));
    ASSERT_EQ(TaskMgr::filesCountOfTaskIdx(0), 2);
    const TaskMgrTaskItem running = *TaskMgr::taskAtIdx(0);
    EXPECT_FALSE(running.startable);
    EXPECT_EQ(running.progressDesc, "Files: 1 / 2");
    // File order: unfinished before done; only the unfinished one runs.
    EXPECT_TRUE(TaskMgr::taskFileAtTaskIdx(0, 0)->running);
    EXPECT_FALSE(TaskMgr::taskFileAtTaskIdx(0, 1)->running);

    TaskMgr::stopTaskWithTid(sent.task.uid, true);
    ASSERT_TRUE(eventually([] { return !TaskMgr::taskAtIdx(0)->running; }));
    EXPECT_FALSE(TaskMgr::taskFileAtTaskIdx(0, 0)->running);
    // Starting and stopping another direction's key touches nothing.
    TaskMgr::startTaskWithTid(sent.task.uid, false);
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(TaskMgr::taskCount(), 1);
    EXPECT_FALSE(TaskMgr::taskAtIdx(0)->running);
}

TEST_F(TaskMgrTest, LoadingFilesCallsBackOnlyForARowThatExists) {
    storeTask(TransferTaskDb::Direction::Receive, 100, {1, -1, 0});
    NoticeRecorder notices;
    TaskMgr::globalInit();
    ASSERT_TRUE(notices.waitForCount(1));

    auto calls = std::make_shared<EventLog>();
    // With one task stored, rows -1 and 1 are out of range. Their blocks never run, as the exact
    // event list below proves.
    for (const int32_t row : {-1, 1}) {
        TaskMgr::loadTaskFilesOfTaskIdx(row, [calls, row] { calls->add(std::to_string(row)); });
    }
    TaskMgr::loadTaskFilesOfTaskIdx(0, [calls] {
        // The block runs after the load with the lock released, and by then all three files are
        // loaded.
        const bool lockFree = TaskLock::isFree();
        calls->add(std::string("0 ") + (lockFree ? "unlocked" : "locked") +
                   " files=" + std::to_string(TaskMgr::filesCountOfTaskIdx(0)));
    });
    ASSERT_TRUE(calls->waitForCount(1));
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(calls->events(), (std::vector<std::string>{"0 unlocked files=3"}));
    ASSERT_TRUE(notices.waitForCount(2));
    // The load also posts a change notice for row 0.
    EXPECT_EQ(notices.notices()[1], "{2,-1,0,1}");
    // The failed file sorts first.
    EXPECT_EQ(TaskMgr::taskFileAtTaskIdx(0, 0)->status, -1);

    // The row exists when the load is asked for, but its task is removed
    // before the load runs: the block is still called.
    Gate held;
    // The gate holds the queue, so the removal and the load queue up behind it and run in the
    // order asked: the row exists when the load is asked for and is gone when it runs.
    taskQueue().post([&held] { held.wait(); }, 0);
    TaskMgr::removeTaskAt(0, nullptr);
    TaskMgr::loadTaskFilesOfTaskIdx(0, [calls] { calls->add("after removal"); });
    held.open();
    ASSERT_TRUE(calls->waitForCount(2));
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(calls->events().back(), "after removal");
    EXPECT_EQ(TaskMgr::taskCount(), 0);
}

TEST_F(TaskMgrTest, RunningStatusReachesTheRowAtTheNextFlushAndNothingElse) {
    const StoredTask stored = storeTask(TransferTaskDb::Direction::Receive, 100, {0, 0});
    NoticeRecorder loaded;
    TaskMgr::globalInit(EngineConfig{20, 2000});
    ASSERT_TRUE(loaded.waitForCount(1));
    ASSERT_TRUE(setLoadedAndRunning(stored));
    // The data directory must look the same before and after the update, so a running status
    // writes nothing to disk.
    const TreeSnapshot before = TreeSnapshot::take(m_dataDir.root().path());

    ExpTransferFileStatus status;
    status.setOffset(500);
    // The update names the file by uid, and the row for that file then shows progress 50.
    TaskMgr::updateRunningStatusWithTid(stored.task.uid, false, stored.files[1].uid, status);
    ASSERT_TRUE(eventually([&] {
        for (int32_t file = 0; file < TaskMgr::filesCountOfTaskIdx(0); ++file) {
            const std::optional<TaskMgrFileItem> item = TaskMgr::taskFileAtTaskIdx(0, file);
            if (item && item->uid == stored.files[1].uid) {
                return item->progress == 50;
            }
        }
        return false;
    }));
    const TreeSnapshot after = TreeSnapshot::take(m_dataDir.root().path());
    EXPECT_EQ(before, after) << before.diff(after);
}

TEST_F(TaskMgrTest, RemovingByRowAndClearing) {
    const StoredTask oldest = storeTask(TransferTaskDb::Direction::Receive, 100, {0});
    const StoredTask middle = storeTask(TransferTaskDb::Direction::Send, 200, {0});
    const StoredTask newest = storeTask(TransferTaskDb::Direction::Receive, 300, {1});
    NoticeRecorder notices;
    TaskMgr::globalInit();
    ASSERT_TRUE(notices.waitForCount(1));
    ASSERT_EQ(rowUids(),
              (std::vector<std::string>{newest.task.uid, middle.task.uid, oldest.task.uid}));

    // Rows -1 and 3 are out of range: the removal does nothing, yet it reports success with an
    // empty error.
    for (const int32_t row : {-1, 3}) {
        ResultCatcher outOfRange;
        TaskMgr::removeTaskAt(row, outOfRange.block());
        const std::optional<Result> result = outOfRange.wait();
        ASSERT_TRUE(result) << row;
        EXPECT_TRUE(result->ok) << row;
        EXPECT_EQ(result->error, "") << row;
    }
    EXPECT_EQ(TaskMgr::taskCount(), 3);

    ResultCatcher removed;
    TaskMgr::removeTaskAt(0, removed.block());
    const std::optional<Result> result = removed.wait();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok);
    // The result block runs after the job has released the task lock.
    EXPECT_TRUE(result->taskLockFree);
    EXPECT_EQ(rowUids(), (std::vector<std::string>{middle.task.uid, oldest.task.uid}));
    // A removal deletes the task's directory in its store as well as its row.
    EXPECT_FALSE(std::filesystem::exists(
        TransferTaskDb(TransferTaskDb::Direction::Receive).taskDir(newest.task.uid)));
    ASSERT_TRUE(notices.waitForCount(2));
    EXPECT_EQ(notices.notices()[1], "{3,-1,0,1}");

    ResultCatcher cleared;
    TaskMgr::clearTasksTodo(cleared.block());
    const std::optional<Result> clearResult = cleared.wait();
    ASSERT_TRUE(clearResult);
    EXPECT_TRUE(clearResult->ok);
    EXPECT_EQ(clearResult->error, "");
    EXPECT_EQ(TaskMgr::taskCount(), 0);
    ASSERT_TRUE(notices.waitForCount(3));
    // The clear posts a notice of its own kind, unlike a row removal's.
    EXPECT_EQ(notices.notices()[2], "{1,0,0,0}");
    // Both stores are empty after the clear.
    std::vector<TransferTask> left;
    TransferTaskDb(TransferTaskDb::Direction::Send).tasks(left);
    TransferTaskDb(TransferTaskDb::Direction::Receive).tasks(left);
    EXPECT_TRUE(left.empty());
    // Without a block nothing is called and nothing fails.
    TaskMgr::clearTasksTodo(nullptr);
    ASSERT_TRUE(drainTaskQueue());
}

// The facade hands the engine its discovery table at the start, unless the
// caller gave a lookup of its own.
TEST_F(TaskMgrTest, TheEngineLooksForMovedSendersInTheDiscoveryTable) {
    // Saved before globalInit: the engine's lookup stays empty until the facade hands it the
    // discovery table.
    ExpServerInfo moved;
    moved.setUid(platform::newUuid());
    moved.setName("Moved");
    ServerModel::saveItemWithIp("127.0.0.9", 20999, moved);
    EXPECT_TRUE(peerCandidates(moved.uid()).empty()) << "before the start";

    TaskMgr::globalInit();
    const std::vector<MarlquinUdpServer::ServerItem> found = peerCandidates(moved.uid());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ip, "127.0.0.9");
    EXPECT_EQ(found[0].port, 20999);
    // An unknown uid finds nothing.
    EXPECT_TRUE(peerCandidates(platform::newUuid()).empty());
    TaskMgr::shutdown();

    // An own lookup in the config replaces the discovery table, so the saved item is no longer
    // found.
    EngineConfig own;
    own.peerCandidates = [](const std::string&) {
        return std::vector<MarlquinUdpServer::ServerItem>{};
    };
    TaskMgr::globalInit(own);
    EXPECT_TRUE(peerCandidates(moved.uid()).empty());
}

}  // namespace
