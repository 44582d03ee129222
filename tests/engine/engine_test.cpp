#include "engine/engine.h"
#include "engine/engineglobals.h"
#include "engine/taskremove.h"
#include "engine/taskstart.h"
#include "engine/tasktable.h"
#include "tests/engine/enginetesting.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace {

using Direction = TransferTaskDb::Direction;
using Notices = std::vector<std::string>;

// A task's state in a table, copied under its lock.
struct Seen {
    bool listed = false;
    bool running = false;
    std::vector<int32_t> fileStatuses;
    TransferTaskStatus counters;
};

Seen seenIn(TaskTable& table, const TaskKey& key) {
    TaskLock lock(table);
    Seen seen;
    const TaskEntry* entry = findTaskEntry(lock, key);
    if (entry == nullptr || findTaskRow(lock, key) < 0) {
        return seen;
    }
    seen.listed = true;
    seen.running = entry->isRunning();
    for (const TransferFile& file : entry->files) {
        seen.fileStatuses.push_back(file.st.status);
    }
    seen.counters = entry->task.st;
    return seen;
}

using EngineOfItsOwnTest = EngineTest;

// An engine made with a table of its own runs a task's whole life on it:
// the start lists and loads the task in its table, peers' reports reach that
// table through its own committer's flush, the last one completes the task,
// and the removal takes it out again; every notice goes to its own list.
// The process's engine, running beside it, sees none of it.
TEST_F(EngineOfItsOwnTest, RunsATaskOnItsOwnTableAndNotifiesOnlyItsOwnList) {
    const StoredTask sent = storeTask(Direction::Send, 100, {0, 0});
    ASSERT_EQ(sent.files.size(), 2u);
    const std::string first = sent.files[0].uid;
    const std::string second = sent.files[1].uid;

    taskQueue().start();
    NoticeRecorder processNotices;

    TaskTable table;
    Engine own(table);
    EventLog ownNotices;
    const auto token = CallBackHandler::newToken();
    own.uiCallbacks().add(token,
                          [&ownNotices](UIUpdate update) { ownNotices.add(noticeText(update)); });
    EngineConfig config;
    config.flushIntervalMs = 1;
    own.start(config);

    tasksmrg_startTask(own, sent.key());
    ASSERT_TRUE(eventually([&] { return seenIn(table, sent.key()).running; }));
    EXPECT_EQ(seenIn(table, sent.key()).fileStatuses, (std::vector<int32_t>{0, 0}));
    ASSERT_TRUE(ownNotices.waitForCount(4));
    EXPECT_EQ(ownNotices.events(),
              (Notices{noticeText(UIUpdate::reloadAll()), noticeText(UIUpdate::taskRowChanged(0)),
                       noticeText(UIUpdate::allFileRowsChanged(0, 2)),
                       noticeText(UIUpdate::taskRowChanged(0))}));

    ASSERT_TRUE(own.statusCommitter().takePeerReport(sent.key(), first, makeStatus(1, 10)));
    ASSERT_TRUE(eventually([&] { return seenIn(table, sent.key()).counters.successes == 1; }));
    Seen seen = seenIn(table, sent.key());
    EXPECT_EQ(seen.fileStatuses, (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(seen.running);
    ASSERT_TRUE(ownNotices.waitForCount(6));

    ASSERT_TRUE(own.statusCommitter().takePeerReport(sent.key(), second, makeStatus(1, 10)));
    ASSERT_TRUE(eventually([&] { return !seenIn(table, sent.key()).running; }));
    seen = seenIn(table, sent.key());
    EXPECT_EQ(seen.counters.successes, 2);
    EXPECT_EQ(seen.fileStatuses, (std::vector<int32_t>{1, 1}));
    TransferTaskStatus statusFile;
    ASSERT_TRUE(TransferTaskDb(Direction::Send).readTaskStatus(sent.task.uid, statusFile));
    EXPECT_EQ(statusFile.successes, 2) << "the completion writes the status file";
    ASSERT_TRUE(ownNotices.waitForCount(9));
    const Notices all = ownNotices.events();
    const Notices afterStart(all.begin() + 4, all.end());
    EXPECT_EQ(afterStart, (Notices{noticeText(UIUpdate::fileRowChanged(0, 0)),
                                   noticeText(UIUpdate::taskRowChanged(0)),
                                   noticeText(UIUpdate::fileRowChanged(0, 1)),
                                   noticeText(UIUpdate::taskRowChanged(0)),
                                   noticeText(UIUpdate::allFileRowsChanged(0, 2))}));

    std::promise<bool> removed;
    tasksmgr_removeTask(own, sent.key(),
                        [&removed](bool ok, const std::string&) { removed.set_value(ok); });
    ASSERT_TRUE(removed.get_future().get());
    EXPECT_FALSE(seenIn(table, sent.key()).listed);
    TransferTask stillStored;
    EXPECT_LT(TransferTaskDb(Direction::Send).task(sent.task.uid, stillStored), 1);
    ASSERT_TRUE(ownNotices.waitForCount(10));
    EXPECT_EQ(ownNotices.events().back(), noticeText(UIUpdate::taskRowRemoved(0)));
    own.stop();

    // The process's engine kept running beside it and was handed nothing.
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_TRUE(processNotices.notices().empty());
    TaskLock processLock;
    EXPECT_TRUE(processLock.rows().empty());
    EXPECT_TRUE(processLock.entries().empty());
}

}  // namespace
