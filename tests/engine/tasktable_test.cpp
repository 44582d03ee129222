/*
 * Checks the orderings and row lookups of the task table. TaskKey compares tids as unsigned bytes
 * and puts received before sent. Files sort as failed, then unfinished, then done, each group by
 * encoded relative path. Tasks sort newest first. Under a TaskLock, rows is a vector of keys that
 * sortTaskRows orders by entries' created times, and the find, keyAtRow and entryAtRow functions
 * read that vector. A TaskLock made without a table works on the process's table, while
 * TaskLock(own) works on a separate TaskTable whose rows and lock are its own.
 */
#include "engine/tasktable.h"
#include "engine/engineglobals.h"
#include "tests/engine/enginetesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(TaskKeyOrder, ComparesIdsAsUnsignedBytesThenReceivedBeforeSent) {
    struct Case {
        TaskKey a;
        TaskKey b;
        bool aFirst;  // a < b
        bool same;
    };
    // In each case aFirst states whether a < b, and same states whether the keys are equal. For
    // {"a", false} against {"a", true} the tids match, so the received key comes first.
    const Case cases[] = {
        {{"a", false}, {"a", true}, true, false},
        {{"a", true}, {"b", false}, true, false},
        // A prefix comes first, whatever the direction.
        {{"a", true}, {"ab", false}, true, false},
        {{"Z", true}, {"a", false}, true, false},
        // Bytes above 0x7f sort after ASCII; compared as signed chars they would not.
        {{"z", true}, {"\xc3\xa9", false}, true, false},
        {{"", true}, {"0", false}, true, false},
        {{"x", true}, {"x", true}, false, true},
        {{"x", false}, {"x", false}, false, true},
    };
    for (const Case& c : cases) {
        const std::string label = "\"" + c.a.tid + "\"," + std::to_string(c.a.isFromMe) + " vs \"" +
                                  c.b.tid + "\"," + std::to_string(c.b.isFromMe);
        EXPECT_EQ(c.a < c.b, c.aFirst) << label;
        // Checks the strict ordering in the other direction: b < a holds only when a neither comes
        // first nor is equal.
        EXPECT_EQ(c.b < c.a, !c.aFirst && !c.same) << label;
        EXPECT_EQ(c.a == c.b, c.same) << label;
    }
}

TEST(FileOrder, FailedThenUnfinishedThenDoneEachByEncodedRelativePath) {
    struct File {
        int32_t status;
        std::string root;
        std::string name;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        std::vector<std::string> expectedRelPaths;
    };
    // The status values are -1 failed, 0 unfinished and 1 done. For example {1 "a", -1 "c", 0 "b"}
    // sorts to c, b, a, whatever the names.
    const std::vector<Case> cases = {
        {"status first", {{1, "", "a"}, {-1, "", "c"}, {0, "", "b"}}, {"c", "b", "a"}},
        {"status before path", {{0, "", "a"}, {-1, "", "z"}}, {"z", "a"}},
        {"upper case before lower case",
         {{0, "", "b.txt"}, {0, "", "B.txt"}, {0, "", "a.txt"}},
         {"B.txt", "a.txt", "b.txt"}},
        {"a path before longer paths that begin with it",
         {{0, "dir", "x"}, {0, "", "dir.txt"}, {0, "", "dir"}},
         {"dir", "dir.txt", "dir/x"}},
        // The path compared is the encoded one: ':' becomes "%3a", which sorts
        // before '.', and a reserved name is encoded whole.
        {"encoded names",
         {{0, "", "a.b"}, {0, "", "a:b"}, {0, "", "A"}, {0, "", "CON"}},
         {"%43%4f%4e", "A", "a%3ab", "a.b"}},
        {"non-ASCII after ASCII",
         {{1, "", "\xc3\xa9.txt"}, {1, "", "z.txt"}},
         {"z.txt", "\xc3\xa9.txt"}},
        {"nothing to sort", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<TransferFile> files;
        for (const File& f : c.files) {
            // The expected paths show relPath as root + "/" + name, or the name alone when root is
            // empty, and in its encoded form.
            TransferFile file("tid", f.root, "", "", f.name, "text/plain", 1);
            file.st.status = f.status;
            files.push_back(file);
        }
        // Sorts the vector in place. The paths are read back afterwards only to compare the order.
        sortFilesInFileOrder(files);
        std::vector<std::string> relPaths;
        for (const TransferFile& file : files) {
            relPaths.push_back(file.relPath());
        }
        EXPECT_EQ(relPaths, c.expectedRelPaths) << c.what;
    }
}

// Upper case sorts first because 'B' is 0x42 and 'a' is 0x61. "dir" < "dir.txt" < "dir/x" because
// '.' is 0x2e and '/' is 0x2f. '%' is 0x25, below both '.' and 'A', which puts the encoded
// reserved name first.
TEST(TaskOrder, NewestFirstKeepingTasksOfEqualTime) {
    std::vector<TransferTask> tasks(4);
    const int64_t created[] = {100, 300, 200, 300};
    for (size_t i = 0; i < tasks.size(); ++i) {
        tasks[i].uid = "t" + std::to_string(i);
        tasks[i].created = created[i];
    }
    // With created {100, 300, 200, 300} for t0 to t3, the two tasks at 300 tie, so their order is
    // not fixed and is checked as a set.
    sortTasksNewestFirst(tasks);
    std::vector<int64_t> order;
    for (const TransferTask& task : tasks) {
        order.push_back(task.created);
    }
    EXPECT_EQ(order, (std::vector<int64_t>{300, 300, 200, 100}));
    // The two of equal time are both listed, in either order.
    EXPECT_EQ((std::set<std::string>{tasks[0].uid, tasks[1].uid}),
              (std::set<std::string>{"t1", "t3"}));
    // After the tie come t2 at 200 and t0 at 100, in a fixed order.
    EXPECT_EQ((std::vector<std::string>{tasks[2].uid, tasks[3].uid}),
              (std::vector<std::string>{"t2", "t0"}));
}

using TaskTableTest = EngineTest;

// An upper bound on a read made from another thread: a read blocked by the lock held here shows up
// as a timeout.
constexpr auto kWait = std::chrono::seconds(10);

TEST_F(TaskTableTest, RowLookupFindsEachDirectionOfOneIdInItsOwnRow) {
    // A TaskLock made without a table locks the process's table, which starts empty here.
    TaskLock lock;
    const TaskKey received{"same-id", false};
    const TaskKey sent{"same-id", true};
    const TaskKey other{"other-id", true};
    // A key that is not found gives row -1 and a null entry.
    EXPECT_EQ(findTaskRow(lock, received), -1);
    EXPECT_EQ(findTaskEntry(lock, received), nullptr);

    const std::map<TaskKey, int64_t> created{{received, 100}, {sent, 300}, {other, 200}};
    for (const auto& [key, time] : created) {
        // The map visits keys in TaskKey order, so rows are pushed unsorted by time: "other-id",
        // then "same-id" received, then "same-id" sent.
        lock.entries()[key].task.created = time;
        lock.rows().push_back(key);
    }
    sortTaskRows(lock);
    // Sorted by created, newest first: sent at 300, other at 200, received at 100.
    EXPECT_EQ(lock.rows(), (std::vector<TaskKey>{sent, other, received}));
    EXPECT_EQ(findTaskRow(lock, sent), 0);
    EXPECT_EQ(findTaskRow(lock, other), 1);
    EXPECT_EQ(findTaskRow(lock, received), 2);
    // The same tid in the other direction is a different key and has no row.
    EXPECT_EQ(findTaskRow(lock, TaskKey{"other-id", false}), -1);
    ASSERT_NE(findTaskEntry(lock, received), nullptr);
    EXPECT_EQ(findTaskEntry(lock, received)->task.created, 100);
    // An entry made only by indexing the map is not running.
    EXPECT_FALSE(findTaskEntry(lock, received)->isRunning());
}

// A table made beside the process's: the table functions handed a lock on
// it see its rows alone, and holding either table's lock never waits for
// the other's.
TEST_F(TaskTableTest, ATableOfItsOwnSharesNeitherRowsNorLockWithTheProcesssTable) {
    const TaskKey inProcess{"in-process", true};
    const TaskKey older{"older", false};
    const TaskKey newer{"newer", true};
    {
        // Puts one row into the process's table. The lock goes at the end of the block.
        TaskLock lock;
        lock.entries()[inProcess].task.created = 500;
        lock.rows().push_back(inProcess);
    }

    TaskTable own;
    // Read by another thread while this one holds the other table's lock;
    // made before the lock so that a read that waits ends once it goes.
    std::future<std::vector<TaskKey>> processRows;
    {
        TaskLock ownLock(own);
        EXPECT_TRUE(ownLock.rows().empty());
        EXPECT_EQ(findTaskEntry(ownLock, inProcess), nullptr);
        ownLock.entries()[older].task.created = 100;
        ownLock.entries()[newer].task.created = 200;
        // Rows are assigned oldest first so that sortTaskRows has to reorder them.
        ownLock.rows() = {older, newer};
        sortTaskRows(ownLock);
        EXPECT_EQ(ownLock.rows(), (std::vector<TaskKey>{newer, older}));
        EXPECT_EQ(keyAtRow(ownLock, 0), newer);
        ASSERT_NE(entryAtRow(ownLock, 1), nullptr);
        EXPECT_EQ(entryAtRow(ownLock, 1)->task.created, 100);
        EXPECT_EQ(findTaskRow(ownLock, inProcess), -1);

        // While ownLock is held, only the own table is locked. The static TaskLock::isFree reports
        // on the process's table.
        EXPECT_FALSE(own.isFree());
        EXPECT_TRUE(TaskLock::isFree());
        // Locks the process's table on another thread while this thread still holds the own
        // table's lock.
        processRows = std::async(std::launch::async, [] { return TaskLock().rows(); });
        EXPECT_EQ(processRows.wait_for(kWait), std::future_status::ready);
    }
    // The read returns only the process's row, with none of the own table's keys.
    EXPECT_EQ(processRows.get(), (std::vector<TaskKey>{inProcess}));
    EXPECT_TRUE(own.isFree());

    std::future<std::vector<TaskKey>> ownRows;
    {
        TaskLock lock;
        EXPECT_EQ(lock.rows(), (std::vector<TaskKey>{inProcess}));
        EXPECT_EQ(findTaskEntry(lock, newer), nullptr);
        // The lambda holds own by reference. This is sound because get runs below, before own goes
        // out of scope.
        ownRows = std::async(std::launch::async, [&own] { return TaskLock(own).rows(); });
        EXPECT_EQ(ownRows.wait_for(kWait), std::future_status::ready);
    }
    // The own table keeps its sorted rows after its lock is released.
    EXPECT_EQ(ownRows.get(), (std::vector<TaskKey>{newer, older}));
}

}  // namespace
