#include "bridge/taskmgr.h"
#include "engine/engineglobals.h"
#include "engine/tasktable.h"
#include "tests/engine/enginetesting.h"
#include "tests/support/eventlog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using Notices = std::vector<std::string>;

// Records the notices that reach the interface through one registration.
struct BlockRecorder {
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();

    TaskMgrUICallbackBlock block() const {
        return [log = log](const TaskMgrUIUpdate& update) {
            log->add(noticeText(UIUpdate{update.op, update.rootIdx, update.idx, update.count}));
        };
    }
};

void postNotice(const UIUpdate& update) {
    std::unique_lock lock(taskMutex);
    postUIUpdate(lock, update);
}

class TaskMgrTest : public EngineTest {};

TEST_F(TaskMgrTest, ReadMethodsListStoredTasksNewestFirst) {
    const StoredTask older = storeTask(TransferTaskDb::Direction::Send, 100, {1, 0});
    const StoredTask newer = storeTask(TransferTaskDb::Direction::Receive, 200, {1, 1, -1});
    NoticeRecorder loaded;
    TaskMgr::globalInit();
    ASSERT_TRUE(loaded.waitForCount(1));

    EXPECT_EQ(TaskMgr::taskCount(), 2);
    EXPECT_EQ(TaskMgr::taskIdxByTid(newer.task.uid, false), 0);
    EXPECT_EQ(TaskMgr::taskIdxByTid(older.task.uid, true), 1);
    // The same id in the other direction is another task.
    EXPECT_EQ(TaskMgr::taskIdxByTid(older.task.uid, false), -1);
    EXPECT_EQ(TaskMgr::taskIdxByTid("", false), -1);

    const std::optional<TaskMgrTaskItem> first = TaskMgr::taskAtIdx(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->uid, newer.task.uid);
    EXPECT_FALSE(first->fromMe);
    EXPECT_EQ(first->progressDesc, "Files: 3 / 3, 1 failed");
    EXPECT_FALSE(first->running);
    EXPECT_TRUE(first->startable);
    const std::optional<TaskMgrTaskItem> second = TaskMgr::taskAtIdx(1);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->fromMe);
    EXPECT_FALSE(second->startable);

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
        EXPECT_EQ(item->running, item->status == 0);
        statuses.push_back(item->status);
    }
    EXPECT_EQ(statuses, (std::vector<int32_t>{-1, 0, 1}));
    EXPECT_FALSE(TaskMgr::taskFileAtTaskIdx(0, 3));
    EXPECT_TRUE(TaskMgr::taskAtIdx(0)->running);
}

TEST_F(TaskMgrTest, NoticesReachRegistrationsWhileTheirOwnerHoldsItsToken) {
    TaskMgr::globalInit();
    ASSERT_TRUE(drainTaskQueue());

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

    postNotice(UIUpdate::taskRowChanged(4));
    ASSERT_TRUE(twiceLog.log->waitForCount(2));

    closed.close();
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
    ASSERT_TRUE(drainTaskQueue());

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
    for (int i = 0; i < 50; ++i) {
        taskQueue().post(loadStoredTasks, 0);
    }
    std::atomic<bool> reloadsDone{false};
    taskQueue().post([&reloadsDone] { reloadsDone = true; }, 0);
    while (!reloadsDone) {
        // Each rebuild replaces the rows as a whole under the lock, so a row
        // below the count read before it is still there.
        const int32_t count = TaskMgr::taskCount();
        ASSERT_TRUE(count == 0 || count == 20) << count;
        for (int32_t row = 0; row < count; ++row) {
            ASSERT_TRUE(TaskMgr::taskAtIdx(row)) << row;
            EXPECT_EQ(TaskMgr::filesCountOfTaskIdx(row), 0);
        }
    }
    EXPECT_EQ(TaskMgr::taskCount(), 20);
}

}  // namespace
