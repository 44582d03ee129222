/*
 * Tests that taskmgr_init loads the send and receive task stores into the shared task table, with
 * rows newest first, no entry running and no files loaded, and that it posts one reload notice.
 * Init also discards offers that were never accepted and share-request tasks that were never
 * begun. A second init reloads the rows but keeps the files and handlers already attached to
 * entries. Statuses committed through statusCommitter reach the table through the flush and are
 * also written to disk. Shutdown cancels pending requests and delayed jobs, and the engine must
 * start again after it, three times over.
 */
#include "engine/taskmgrinit.h"
#include "core/records/appdatadir.h"
#include "core/server/sharerequesttasks.h"
#include "engine/engineglobals.h"
#include "engine/tasktable.h"
#include "tests/engine/enginetesting.h"
#include "tests/support/finisheswithin.h"
#include "tests/support/gate.h"
#include "tests/support/testhttpsserver.h"

#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Direction = TransferTaskDb::Direction;
using Notices = std::vector<std::string>;
using TaskMgrInitTest = EngineTest;

// These are short intervals, against the 60000 that the shutdown test uses to keep work pending,
// so that flushes happen within the tests' waits.
const EngineConfig kQuick{50, 2000};

// Copies the rows under the lock, so the assertions run without holding it.
std::vector<TaskKey> rowsNow() {
    TaskLock lock;
    return lock.rows();
}

// Returns a copy, or a default entry when the key is absent, so a missing task fails the test's
// checks instead of crashing on a null pointer.
TaskEntry entryNow(const TaskKey& key) {
    TaskLock lock;
    const TaskEntry* entry = findTaskEntry(lock, key);
    return entry != nullptr ? *entry : TaskEntry{};
}

TEST_F(TaskMgrInitTest, LoadsBothStoresNewestFirstWithNothingRunning) {
    // Two sent tasks of the same time, a sent and a received task sharing an
    // id, and a received task that was running when the application ended.
    const StoredTask sameTimeA = storeTask(Direction::Send, 400, {0});
    const StoredTask sameTimeB = storeTask(Direction::Send, 400, {1});
    const StoredTask sent = storeTask(Direction::Send, 300, {0, 0});
    // This task reuses the sent task's uid, so the two keys differ only in their direction.
    const StoredTask received = storeTask(Direction::Receive, 200, {1}, sent.task.uid);
    const StoredTask wasRunning = storeTask(Direction::Receive, 100, {0, 0, 0});
    TransferTaskStatus atExit;
    atExit.total = 3;
    atExit.successes = 1;
    atExit.failed = 1;
    atExit.remote = true;
    atExit.error = "was running";
    TransferTaskDb receiveStore(Direction::Receive);
    // A status file like this one overrides the counters that would otherwise come from the
    // manifest.
    ASSERT_TRUE(receiveStore.saveTaskStatus(wasRunning.task.uid, atExit));
    ASSERT_TRUE(receiveStore.saveFileStatus(wasRunning.task.uid, wasRunning.files[0].uid,
                                            makeStatus(0, 500)));
    // A task directory that cannot be read, and an offer not yet accepted.
    writeTextFile(receiveStore.taskDir(platform::newUuid()) + "/manifest.db", "not a database");
    TransferTaskDb offers(Direction::Receive, TransferTaskDb::tmpRootDir());
    TransferTask offered("127.0.0.1", 20168, "peer-id", "Peer", "win");
    ASSERT_TRUE(offers.newTask(offered, {}));
    // And a task a share request made that its requester never began.
    const StoredTask requested = storeTask(Direction::Send, 150, {0});
    {
        TransferTaskDb sendStore(Direction::Send);
        ShareRequestTasks earlierRun;
        // Reserving and then storing leaves a task that a request made but that no one ever
        // started.
        ASSERT_TRUE(earlierRun.reserve(requested.task.uid, "127.0.0.2", {}, sendStore));
        earlierRun.stored(requested.task.uid, sendStore);
    }

    NoticeRecorder recorder;
    taskmgr_init(kQuick);
    // Nobody can answer an offer of an earlier run any more, nor count or
    // end a share request's task.
    EXPECT_TRUE(offers.taskIds().empty());
    EXPECT_FALSE(TransferTaskDb(Direction::Send).hasTask(requested.task.uid));
    // The reload notice arrives asynchronously, so the test waits for it before draining the
    // queue.
    ASSERT_TRUE(recorder.waitForCount(1));
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(recorder.notices(), Notices{"{1,0,0,0}"});

    const std::vector<TaskKey> rows = rowsNow();
    // The five rows are the two tasks of time 400, then 300, 200 and 100. The unreadable task, the
    // offer and the requested task are all absent.
    ASSERT_EQ(rows.size(), 5u);
    // The two tasks with the same time may come in either order, so they are compared as a set.
    EXPECT_EQ(std::set<TaskKey>(rows.begin(), rows.begin() + 2),
              (std::set<TaskKey>{sameTimeA.key(), sameTimeB.key()}));
    EXPECT_EQ(std::vector<TaskKey>(rows.begin() + 2, rows.end()),
              (std::vector<TaskKey>{sent.key(), received.key(), wasRunning.key()}));
    EXPECT_EQ(sent.key().tid, received.key().tid);
    {
        TaskLock lock;
        EXPECT_EQ(findTaskRow(lock, sent.key()), 2);
        EXPECT_EQ(findTaskRow(lock, received.key()), 3);
        EXPECT_EQ(lock.entries().size(), 5u);
        for (const auto& [key, entry] : lock.entries()) {
            EXPECT_FALSE(entry.isRunning()) << key.tid;
            EXPECT_TRUE(entry.files.empty()) << key.tid;
            // The direction stored in each entry has to agree with the key it is filed under.
            EXPECT_EQ(entry.task.from_me, key.isFromMe ? 1 : 0) << key.tid;
        }
    }
    // Counters come from the status file where there is one, else from the manifest.
    EXPECT_EQ(entryNow(wasRunning.key()).task.st, atExit);
    // The sent task has no status file, so its total of 2 is the manifest's file count.
    EXPECT_EQ(entryNow(sent.key()).task.st.total, 2);
    // The single file was stored with status 1, so the manifest yields one success.
    EXPECT_EQ(entryNow(received.key()).task.st.successes, 1);
}

TEST_F(TaskMgrInitTest, EmptyOrUnreadableStoresStillNotifyAReload) {
    struct Case {
        const char* what;
        bool sendTask;
        bool receiveStoreIsAFile;
        size_t rows;
    };
    const Case cases[] = {
        {"both stores empty", false, false, 0},
        {"the receive store is not a directory", true, true, 1},
    };
    for (const Case& c : cases) {
        // Each case gets its own data directory, and the shutdown at the end of the loop lets the
        // next init start from nothing.
        DataDirGuard dataDir;
        if (c.sendTask) {
            storeTask(Direction::Send, 100, {0});
        }
        if (c.receiveStoreIsAFile) {
            // A plain file sits where the receive store's directory should be. Init must still
            // load the send store and post its notice.
            writeTextFile(appDataDir() + "/tasks_recv", "in the way");
        }
        NoticeRecorder recorder;
        taskmgr_init(kQuick);
        ASSERT_TRUE(recorder.waitForCount(1)) << c.what;
        EXPECT_EQ(recorder.notices(), Notices{"{1,0,0,0}"}) << c.what;
        EXPECT_EQ(rowsNow().size(), c.rows) << c.what;
        taskmgr_shutdown();
    }
}

TEST_F(TaskMgrInitTest, ASecondInitReloadsTheStoresAndEntriesKeepTheirFilesAndHandles) {
    const StoredTask first = storeTask(Direction::Receive, 100, {0, 1});
    NoticeRecorder recorder;
    taskmgr_init(kQuick);
    ASSERT_TRUE(recorder.waitForCount(1));
    auto handle = std::make_shared<MarlquinHttpClientPool::Handler::P>();
    {
        TaskLock lock;
        TaskEntry* entry = findTaskEntry(lock, first.key());
        ASSERT_NE(entry, nullptr);
        // These are the files and handler that the second init must leave in place.
        entry->files = first.files;
        entry->handler = handle;
    }

    const StoredTask added = storeTask(Direction::Send, 200, {0});
    taskmgr_init(kQuick);
    ASSERT_TRUE(recorder.waitForCount(2));
    EXPECT_EQ(recorder.notices(), (Notices{"{1,0,0,0}", "{1,0,0,0}"}));
    // The task added between the two inits, at time 200, comes before the older one.
    EXPECT_EQ(rowsNow(), (std::vector<TaskKey>{added.key(), first.key()}));
    const TaskEntry kept = entryNow(first.key());
    // The entry holds the very same handler object, not a new one.
    EXPECT_EQ(kept.handler, handle);
    EXPECT_EQ(kept.files.size(), 2u);
}

TEST_F(TaskMgrInitTest, CommittedStatusesReachTheTableThroughTheFlush) {
    const StoredTask stored = storeTask(Direction::Receive, 100, {0, 0});
    NoticeRecorder recorder;
    taskmgr_init(kQuick);
    ASSERT_TRUE(recorder.waitForCount(1));
    // What a start does before the receive path commits.
    ASSERT_TRUE(setLoadedAndRunning(stored));
    const PeerAddr noPeer;
    ASSERT_TRUE(statusCommitter().commitReceivedFile(noPeer, stored.key(), stored.files[0].uid,
                                                     makeStatus(1, 1000)));
    ASSERT_TRUE(statusCommitter().commitReceivedFile(noPeer, stored.key(), stored.files[1].uid,
                                                     makeStatus(-1, 3, false, "write failed")));
    // The flush runs on the task queue, so the test polls until the completion ends the task.
    ASSERT_TRUE(eventually([&] { return !entryNow(stored.key()).isRunning(); }));
    ASSERT_TRUE(drainTaskQueue());

    const TaskEntry done = entryNow(stored.key());
    EXPECT_EQ(done.task.st.successes, 1);
    EXPECT_EQ(done.task.st.failed, 1);
    EXPECT_EQ(done.task.st.error, "write failed");
    TransferTaskStatus onDisk;
    ASSERT_TRUE(TransferTaskDb(Direction::Receive).readTaskStatus(stored.task.uid, onDisk));
    EXPECT_EQ(onDisk, done.task.st);
    const Notices notices = recorder.notices();
    ASSERT_GE(notices.size(), 5u);
    // The task row, then every file row: the completion sorted the files.
    EXPECT_EQ(Notices(notices.end() - 2, notices.end()), (Notices{"{2,-1,0,1}", "{2,0,0,2}"}));
    // Each of the two commits yields exactly one file-row notice.
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "{2,0,0,1}") +
                  std::count(notices.begin(), notices.end(), "{2,0,1,1}"),
              2);
}

TEST_F(TaskMgrInitTest, ShutdownStopsRunningWorkAndTheEngineStartsAgain) {
    TestHttpsServer hung;
    // Requests to these paths never get an answer, so the download and the progress report both
    // hang.
    hung.silent("/hold");
    hung.silent("/task/recv/progress");
    ASSERT_TRUE(hung.start());
    const StoredTask stored = storeTask(Direction::Receive, 100, {0});
    const PeerAddr hungPeer{"127.0.0.1", hung.port(), ""};

    // Three cycles show that after a shutdown, init builds a working engine again.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        NoticeRecorder recorder;
        // Long intervals keep the status pending and the report hanging.
        taskmgr_init(EngineConfig{60000, 60000});
        ASSERT_TRUE(recorder.waitForCount(1));
        EXPECT_EQ(rowsNow().size(), 1u);

        // A download that hangs, a report that hangs, a job far in the
        // future, and a status waiting for the next flush.
        auto owner = std::make_shared<MarlquinHttpClientPool::Handler::P>();
        auto poolLog = std::make_shared<EventLog>();
        clientPool().post(
            owner,
            [poolLog, port = hung.port()](MarlquinHttpClient* client) {
                const HttpResult result =
                    client->request(MarlquinHttpClient::Method::Post,
                                    PeerAddr{"127.0.0.1", port, ""}, "/hold", "{}");
                poolLog->add(std::to_string(result.status));
            },
            4);
        // Committing with a reachable peer sends a progress report to the silent endpoint, which
        // hangs.
        ASSERT_TRUE(statusCommitter().commitReceivedFile(hungPeer, stored.key(),
                                                         stored.files[0].uid, makeStatus(0, 1)));
        auto lateJobRan = std::make_shared<std::atomic<bool>>(false);
        taskQueue().post([lateJobRan] { *lateJobRan = true; }, 60000);
        // The server counts requests across cycles, and each cycle adds the /hold request and the
        // progress report.
        ASSERT_TRUE(hung.waitForRequests(2 * (cycle + 1)));

        EXPECT_TRUE(finishesWithin(30s, [] { taskmgr_shutdown(); }));
        // The hung request ends once, with -1, when shutdown stops the pool.
        EXPECT_EQ(poolLog->events(), std::vector<std::string>{"-1"});
        // A job delayed by 60000 must be dropped by shutdown, not run by it.
        EXPECT_FALSE(*lateJobRan);
        // The old registrations went with the old engine.
        EXPECT_EQ(recorder.notices(), Notices{"{1,0,0,0}"});
        EXPECT_TRUE(rowsNow().empty());
        taskmgr_shutdown();
    }
}

}  // namespace
