#include "engine/statusflush.h"
#include "engine/engineglobals.h"
#include "engine/taskmgrinit.h"
#include "engine/taskstart.h"
#include "engine/tasktable.h"
#include "tests/engine/enginetesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Direction = TransferTaskDb::Direction;
using Notices = std::vector<std::string>;

// A table of two running tasks; the task under test is on row 1 with its
// three files loaded, so rows, file indexes and counts all differ.
class StatusFlushTest : public EngineTest {
protected:
    void SetUp() override {
        m_task = storeTask(Direction::Receive, 100, {0, 0, 0});
        m_newer = storeTask(Direction::Send, 200, {0});
        taskQueue().start();
        fillTable();
    }

    // Both tasks running, their files loaded, nothing applied yet.
    void fillTable() {
        TaskLock lock;
        lock.rows().clear();
        lock.entries().clear();
        for (const StoredTask* stored : {&m_newer, &m_task}) {
            TaskEntry& entry = lock.entries()[stored->key()];
            entry.task = stored->task;
            entry.task.st.total = static_cast<int32_t>(stored->files.size());
            entry.files = stored->files;
            sortFilesInFileOrder(entry.files);
            entry.handler = std::make_shared<MarlquinHttpClientPool::Handler::P>();
            lock.rows().push_back(stored->key());
        }
    }

    // The file's index in the entry, and the entry itself, as they stand.
    int32_t indexOf(const std::string& fid) {
        TaskLock lock;
        const auto& files = findTaskEntry(lock, m_task.key())->files;
        for (size_t i = 0; i < files.size(); ++i) {
            if (files[i].uid == fid) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    TaskEntry entry(const TaskKey& key) {
        TaskLock lock;
        const TaskEntry* found = findTaskEntry(lock, key);
        return found != nullptr ? *found : TaskEntry{};
    }
    std::string fileNotice(const std::string& fid) {
        return noticeText(UIUpdate::fileRowChanged(1, indexOf(fid)));
    }
    TransferTaskStatus statusFile() {
        TransferTaskStatus st;
        TransferTaskDb(Direction::Receive).readTaskStatus(m_task.task.uid, st);
        return st;
    }
    // The file ids in the order the flush visits them (by id).
    std::vector<std::string> idsInOrder() {
        std::vector<std::string> ids;
        for (const TransferFile& file : m_task.files) {
            ids.push_back(file.uid);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    StoredTask m_task;
    StoredTask m_newer;
};

TEST_F(StatusFlushTest, AppliesEachStatusThenCompletesTheTaskWhenNothingIsLeft) {
    NoticeRecorder recorder;
    const std::vector<std::string> ids = idsInOrder();
    const std::vector<std::string> positionsBefore = [&] {
        std::vector<std::string> order;
        for (const TransferFile& file : entry(m_task.key()).files) {
            order.push_back(file.uid);
        }
        return order;
    }();

    // ids[0] done, ids[1] failed on the other device, an unknown file, ids[2] still running.
    applyFileStatuses(m_task.key(), {{ids[0], makeStatus(1, 1000)},
                                     {ids[1], makeStatus(-1, 40, true, "peer failed")},
                                     {"unknown-file", makeStatus(1, 1)},
                                     {ids[2], makeStatus(0, 500)}});
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(recorder.notices(),
              (Notices{fileNotice(ids[0]), fileNotice(ids[1]), fileNotice(ids[2]), "{2,-1,1,1}"}));
    TaskEntry now = entry(m_task.key());
    EXPECT_EQ(now.task.st.successes, 1);
    EXPECT_EQ(now.task.st.failed, 1);
    EXPECT_TRUE(now.task.st.remote);
    EXPECT_EQ(now.task.st.error, "peer failed");
    EXPECT_TRUE(now.isRunning());
    // The files keep their rows while the task runs.
    std::vector<std::string> positions;
    for (const TransferFile& file : now.files) {
        positions.push_back(file.uid);
    }
    EXPECT_EQ(positions, positionsBefore);
    EXPECT_EQ(now.files[indexOf(ids[2])].st.offset, 500);
    // The failure was written at once.
    EXPECT_EQ(statusFile().failed, 1);
    EXPECT_EQ(statusFile().error, "peer failed");

    // The last file ends: the task completes.
    const int32_t lastIndex = indexOf(ids[2]);
    applyFileStatuses(m_task.key(), {{ids[2], makeStatus(1, 1000)}});
    ASSERT_TRUE(drainTaskQueue());
    const Notices all = recorder.notices();
    // The file notice names the position before the completion sorted the
    // files; after the sort every file row is announced again.
    EXPECT_EQ(Notices(all.begin() + 4, all.end()),
              (Notices{noticeText(UIUpdate::fileRowChanged(1, lastIndex)), "{2,-1,1,1}",
                       noticeText(UIUpdate::allFileRowsChanged(1, 3))}));
    now = entry(m_task.key());
    EXPECT_FALSE(now.isRunning());
    EXPECT_EQ(now.task.st.successes, 2);
    EXPECT_EQ(now.task.st.failed, 1);
    ASSERT_EQ(now.files.size(), 3u);
    EXPECT_EQ(now.files[0].uid, ids[1]);
    EXPECT_EQ(now.files[0].st.status, -1);
    EXPECT_EQ(statusFile(), now.task.st);
    // The other task is untouched.
    EXPECT_TRUE(entry(m_newer.key()).isRunning());
    EXPECT_EQ(entry(m_newer.key()).task.st.successes, 0);
}

// A file's final status counts once. A receiver reports its finished files
// again at each start, so a final report of a file whose final status is
// counted changes neither the counters nor the row, and no status that comes
// after it does.
TEST_F(StatusFlushTest, AFileFinalStatusCountsOnce) {
    struct Case {
        const char* what;
        int32_t first;
        int32_t then;
        int32_t successes;
        int32_t failed;
    };
    const Case cases[] = {
        {"done reported twice", 1, 1, 1, 0},
        {"a failure reported twice", -1, -1, 0, 1},
        {"a failure after done", 1, -1, 1, 0},
        {"progress after done", 1, 0, 1, 0},
    };
    const std::string fid = idsInOrder()[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillTable();
        applyFileStatuses(m_task.key(), {{fid, makeStatus(c.first, 9, false, "first")}});
        applyFileStatuses(m_task.key(), {{fid, makeStatus(c.then, 3, false, "then")}});
        const TaskEntry now = entry(m_task.key());
        EXPECT_EQ(now.task.st.successes, c.successes);
        EXPECT_EQ(now.task.st.failed, c.failed);
        const TransferFileStatus row = now.files[static_cast<size_t>(indexOf(fid))].st;
        EXPECT_EQ(row.status, c.first);
        EXPECT_EQ(row.error, "first");
        EXPECT_TRUE(now.isRunning());
    }
}

// After a start the counters hold the done files only: a repeated report of
// one counts no more, while a file that had failed is tried again and counts
// its new final status; the task completes when every file is counted.
TEST_F(StatusFlushTest, AStartCountsTheDoneFilesAndRetriesTheFailedOnes) {
    const StoredTask sent = storeTask(Direction::Send, 300, {1, -1, 0});
    std::vector<std::string> ids;
    for (const TransferFile& file : sent.files) {
        ids.push_back(file.uid);
    }
    tasksmrg_startTask(sent.key());
    ASSERT_TRUE(drainTaskQueue());
    ASSERT_EQ(entry(sent.key()).task.st.successes, 1);
    ASSERT_EQ(entry(sent.key()).task.st.failed, 0);

    applyFileStatuses(sent.key(), {{ids[0], makeStatus(1, 10)}, {ids[1], makeStatus(-1, 2)}});
    EXPECT_EQ(entry(sent.key()).task.st.successes, 1);
    EXPECT_EQ(entry(sent.key()).task.st.failed, 1);
    applyFileStatuses(sent.key(), {{ids[0], makeStatus(1, 10)}, {ids[1], makeStatus(-1, 2)}});
    EXPECT_EQ(entry(sent.key()).task.st.successes, 1);
    EXPECT_EQ(entry(sent.key()).task.st.failed, 1);
    EXPECT_TRUE(entry(sent.key()).isRunning());

    applyFileStatuses(sent.key(), {{ids[2], makeStatus(1, 10)}, {ids[0], makeStatus(1, 10)}});
    const TaskEntry done = entry(sent.key());
    EXPECT_EQ(done.task.st.successes, 2);
    EXPECT_EQ(done.task.st.failed, 1);
    EXPECT_FALSE(done.isRunning());
}

TEST_F(StatusFlushTest, EdgeCasesOfTheTable) {
    struct Case {
        const char* what;
        // Prepares the table under the lock.
        std::function<void(TaskEntry&, std::vector<TaskKey>&)> prepare;
        TaskKey key;
        bool knownFile;
        int32_t status;
        Notices expected;
        bool runningAfter;
        int32_t successesAfter;
    };
    const TaskKey key = m_task.key();
    const std::string fid = m_task.files[0].uid;
    const std::vector<Case> cases = {
        {"a task the engine does not hold", {}, TaskKey{key.tid, true}, true, 1, {}, true, 0},
        {"files not loaded",
         [](TaskEntry& e, auto&) { e.files.clear(); },
         key,
         true,
         1,
         {"{2,-1,1,1}"},
         true,
         0},
        {"an unfinished status changes no counter",
         {},
         key,
         true,
         0,
         {"FILE", "{2,-1,1,1}"},
         true,
         0},
        {"a task without files completes at its first flush",
         [](TaskEntry& e, auto&) {
             e.files.clear();
             e.task.st.total = 0;
         },
         key,
         false,
         1,
         {"{2,-1,1,1}"},
         false,
         0},
        {"an entry without a row is updated without notices",
         [&](TaskEntry&, std::vector<TaskKey>& rows) { rows.pop_back(); },
         key,
         true,
         1,
         {},
         true,
         1},
    };
    for (const Case& c : cases) {
        fillTable();
        if (c.prepare) {
            TaskLock lock;
            c.prepare(*findTaskEntry(lock, key), lock.rows());
        }
        NoticeRecorder recorder;
        const std::string fileNoticeText = c.knownFile ? fileNotice(fid) : "";
        applyFileStatuses(c.key, {{fid, makeStatus(c.status, 7)}});
        ASSERT_TRUE(drainTaskQueue());
        Notices expected = c.expected;
        for (std::string& notice : expected) {
            if (notice == "FILE") {
                notice = fileNoticeText;
            }
        }
        EXPECT_EQ(recorder.notices(), expected) << c.what;
        const TaskEntry after = entry(key);
        EXPECT_EQ(after.isRunning(), c.runningAfter) << c.what;
        EXPECT_EQ(after.task.st.successes, c.successesAfter) << c.what;
    }
}

}  // namespace
