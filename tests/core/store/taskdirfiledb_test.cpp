/*
 * Tests TaskDirFileDb, the SQLite store behind one folder item of a transfer task. It holds a
 * dirtask table with one row per listed entry and a single context row with the folder's finished
 * bytes, failure count, error, description and report time. Listings enter through addEntries and
 * progress through setEntryStatus, whose trigger keeps the context sums. Jobs page through pending
 * entries by path up to a row mark and then by row, and Context::toFileStatus folds the context
 * into a TransferFileStatus. The file is opened on first use, and the tests also cover a failed
 * open, concurrent writers and a locked file.
 */
#include "core/store/taskdirfiledb.h"

#include "platform/uuid.h"
#include "tests/core/store/rawdb.h"
#include "tests/core/store/samplerecords.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Leaves status, offset and error at DirTaskEntry's defaults, so comparing against a stored row
// that was never updated holds only if those defaults match what the store reads back.
DirTaskEntry entry(const std::string& subpath, int64_t total, bool isdir = false) {
    DirTaskEntry e;
    e.subpath = subpath;
    e.total = total;
    e.isdir = isdir;
    return e;
}

// m_db is only given its path here; the database file is created on first use.
class TaskDirFileDbTest : public ::testing::Test {
protected:
    TempDir m_dir;
    std::string m_path = m_dir.file("folder.dirdb");
    TaskDirFileDb m_db{m_path};
};

// A new store reports done with no finished bytes, no failures and no report time, holds exactly
// one context row and runs in WAL mode.
TEST_F(TaskDirFileDbTest, NewDatabaseIsAnEmptyFinishedFolder) {
    const TaskDirFileDb::Context context = m_db.readContext();
    EXPECT_TRUE(context.done) << "no entry is pending";
    EXPECT_EQ(context.finished, 0);
    EXPECT_EQ(context.failed, 0);
    EXPECT_EQ(context.dt, 0);
    EXPECT_EQ(RawDb(m_path).text("select count(*) from context"), "1");
    EXPECT_EQ(RawDb(m_path).text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(context.toFileStatus(), fileStatus(1, 0));
}

TEST_F(TaskDirFileDbTest, AddsNewEntriesOnlyAndListsPendingOnesInPathOrder) {
    // An empty listing succeeds.
    ASSERT_TRUE(m_db.addEntries({}));
    ASSERT_TRUE(m_db.addEntries({entry("a", 10), entry("b/c", 20), entry("b", 0, true)}));
    // Status 0 with offset 5 keeps a pending but records its progress.
    ASSERT_TRUE(m_db.setEntryStatus("a", 0, 5, ""));
    // A second listing with changed sizes leaves stored rows as they are.
    ASSERT_TRUE(m_db.addEntries({entry("a", 99), entry("d", 30)}));
    // entryExists answers 1 for a stored subpath and 0 for an unknown one; the unreadable-database
    // test shows -1 on error.
    EXPECT_EQ(m_db.entryExists("d"), 1);
    EXPECT_EQ(m_db.entryExists("e"), 0);
    // Finishing d takes it out of the pending list.
    ASSERT_TRUE(m_db.setEntryStatus("d", 1, 30, ""));

    // The vector starts with a stale element to show that pendingEntries replaces its contents
    // rather than appending to them.
    std::vector<DirTaskEntry> pending = {entry("stale", 1)};
    ASSERT_TRUE(m_db.pendingEntries(pending));
    DirTaskEntry a = entry("a", 10);
    a.offset = 5;
    // Pending rows come in path order, with directories and files mixed; a's stored total of 10
    // and offset of 5 survive the second listing.
    EXPECT_EQ(pending, (std::vector<DirTaskEntry>{a, entry("b", 0, true), entry("b/c", 20)}));
    EXPECT_FALSE(m_db.readContext().done);
}

// The pending entries read a few at a time, each read going on where the
// last one ended: those stored up to a row by path, then those added after
// it in the order they came, so every pending entry is read exactly once
// however listings add entries meanwhile.
TEST_F(TaskDirFileDbTest, ReadsPendingEntriesAFewAtATimeEachOnce) {
    int64_t last = -1;
    // On an empty table lastRow gives 0, and after five rows it gives 5, the highest row so far.
    ASSERT_TRUE(m_db.lastRow(last));
    EXPECT_EQ(last, 0);
    ASSERT_TRUE(m_db.addEntries(
        {entry("d", 1), entry("b", 0, true), entry("a", 1), entry("c", 1), entry("e", 1)}));
    // c is finished and e failed, so of the first five entries only a, b and d are pending.
    ASSERT_TRUE(m_db.setEntryStatus("c", 1, 1, ""));
    ASSERT_TRUE(m_db.setEntryStatus("e", -1, 0, "E"));
    ASSERT_TRUE(m_db.lastRow(last));
    EXPECT_EQ(last, 5);
    // Listed after the reading began: before "c" by path, yet after it in time.
    ASSERT_TRUE(m_db.addEntries({entry("b/y", 1), entry("b/x", 1)}));

    const auto paths = [](const std::vector<TaskDirFileDb::PendingEntry>& read) {
        std::vector<std::string> found;
        for (const TaskDirFileDb::PendingEntry& pending : read) {
            found.push_back(pending.entry.subpath);
        }
        return found;
    };
    std::vector<TaskDirFileDb::PendingEntry> read;
    // pendingEntriesByPath takes rows up to last whose path comes after the given one, at most the
    // given count. From "" it yields a and b, from "b" only d, since c and e are no longer
    // pending, and from "d" nothing. b/x and b/y sort before d, but their rows 6 and 7 lie above
    // last, so this pass skips them.
    ASSERT_TRUE(m_db.pendingEntriesByPath(last, "", 2, read));
    EXPECT_EQ(paths(read), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(read[1].entry.isdir);
    ASSERT_TRUE(m_db.pendingEntriesByPath(last, read.back().entry.subpath, 2, read));
    EXPECT_EQ(paths(read), (std::vector<std::string>{"d"}));
    ASSERT_TRUE(m_db.pendingEntriesByPath(last, "d", 2, read));
    EXPECT_TRUE(read.empty());

    // pendingEntriesAfterRow takes rows above the given one in row order. From row 5 with a limit
    // of 1 it yields b/y (row 6), then from its row b/x (row 7), then nothing.
    ASSERT_TRUE(m_db.pendingEntriesAfterRow(last, 1, read));
    EXPECT_EQ(paths(read), (std::vector<std::string>{"b/y"}));
    ASSERT_TRUE(m_db.pendingEntriesAfterRow(read.back().row, 5, read));
    EXPECT_EQ(paths(read), (std::vector<std::string>{"b/x"}));
    ASSERT_TRUE(m_db.pendingEntriesAfterRow(read.back().row, 5, read));
    EXPECT_TRUE(read.empty());
}

TEST_F(TaskDirFileDbTest, VisitsTheFinishedFilesOnlyInPathOrder) {
    ASSERT_TRUE(m_db.addEntries(
        {entry("b", 0, true), entry("b/z", 3), entry("a", 10), entry("c", 7), entry("d", 5)}));
    // A nullopt offset leaves the stored offset as it is, here the directory's.
    ASSERT_TRUE(m_db.setEntryStatus("b", 1, std::nullopt, ""));
    ASSERT_TRUE(m_db.setEntryStatus("b/z", 1, 3, ""));
    ASSERT_TRUE(m_db.setEntryStatus("a", 1, 10, ""));
    ASSERT_TRUE(m_db.setEntryStatus("c", -1, 2, "E"));
    std::vector<std::string> visited;
    // Only entries with status 1 that are not directories are visited: b is a directory, c failed
    // and d is pending. Each carries its stored offset, which gives a@10 and b/z@3 in path order.
    ASSERT_TRUE(m_db.forEachFinishedFile([&](const DirTaskEntry& e) {
        visited.push_back(e.subpath + "@" + std::to_string(e.offset));
    }));
    EXPECT_EQ(visited, (std::vector<std::string>{"a@10", "b/z@3"}));
}

TEST_F(TaskDirFileDbTest, ReadsOneEntryBack) {
    ASSERT_TRUE(m_db.addEntries({entry("a", 10), entry("b", 0, true)}));
    ASSERT_TRUE(m_db.setEntryStatus("a", -1, 4, "E"));
    DirTaskEntry read = entry("untouched", 1);
    // A missing subpath returns 0 and leaves the output as it was; a found one returns 1 and
    // overwrites every field, including status, offset and error.
    EXPECT_EQ(m_db.readEntry("c", read), 0);
    EXPECT_EQ(read, entry("untouched", 1));
    ASSERT_EQ(m_db.readEntry("a", read), 1);
    DirTaskEntry expected = entry("a", 10);
    expected.status = -1;
    expected.offset = 4;
    expected.error = "E";
    EXPECT_EQ(read, expected);
    ASSERT_EQ(m_db.readEntry("b", read), 1);
    EXPECT_EQ(read, entry("b", 0, true));
}

// A listing goes in whole or not at all: a failing row leaves no row of it.
TEST_F(TaskDirFileDbTest, AddEntriesIsAllOrNothing) {
    ASSERT_TRUE(m_db.addEntries({entry("a", 1)}));
    // The trigger is created through a separate raw connection and aborts only the insert of z,
    // the last row of the next listing.
    RawDb(m_path).exec(
        "create trigger refuse_z before insert on dirtask when NEW.subpath='z' "
        "begin select raise(abort, 'refused'); end;");
    // b and c went in before z failed, yet neither remains, so the whole listing ran in one
    // transaction that was rolled back; lastError keeps the trigger's message.
    EXPECT_FALSE(m_db.addEntries({entry("b", 1), entry("c", 1), entry("z", 1)}));
    EXPECT_NE(m_db.lastError().find("refused"), std::string::npos) << m_db.lastError();
    EXPECT_EQ(m_db.entryExists("b"), 0);
    EXPECT_EQ(m_db.entryExists("c"), 0);
    // The connection is usable afterwards, outside any transaction.
    EXPECT_TRUE(m_db.addEntries({entry("b", 1)}));
    // The count of 2 is a from the start plus the b added after the failure.
    EXPECT_EQ(RawDb(m_path).text("select count(*) from dirtask"), "2");
}

// A folder holds at most the entries its caller allows: a listing that
// would pass the bound adds nothing; entries stored already do not count twice.
TEST_F(TaskDirFileDbTest, AddEntriesKeepsToItsBound) {
    // The second argument bounds the number of stored entries, and two rows fit under 3.
    ASSERT_TRUE(m_db.addEntries({entry("a", 1), entry("b", 1)}, 3));
    // a and b are already stored, so only c is new, and the total reaches exactly 3, which is
    // allowed.
    EXPECT_TRUE(m_db.addEntries({entry("a", 1), entry("b", 1), entry("c", 1)}, 3));
    // c is stored and d would make 4, so the whole listing is refused with a message that names
    // the bound.
    EXPECT_FALSE(m_db.addEntries({entry("c", 1), entry("d", 1)}, 3));
    EXPECT_EQ(m_db.lastError(), "The folder holds more than 3 entries.");
    EXPECT_EQ(m_db.entryExists("d"), 0);
    EXPECT_EQ(RawDb(m_path).text("select count(*) from dirtask"), "3");
}

TEST_F(TaskDirFileDbTest, TriggerSumsOffsetsAndCountsNewFailuresOnce) {
    ASSERT_TRUE(m_db.addEntries({entry("a", 100), entry("b", 100), entry("c", 100)}));
    struct Step {
        const char* subpath;
        int32_t status;
        std::optional<int64_t> offset;
        const char* error;
        int64_t finished;
        int32_t failed;
        const char* contextError;
    };
    // finished is the sum of every entry's offset: a at 100 gives 100, and a nullopt offset keeps
    // it. a back at 40 gives 40, c at 10 gives 40 + 10 = 50, and c at 100 gives 40 + 100 = 140.
    // Any negative status counts as a failure, once per entry. b's second error F does not replace
    // E, while c's new failure G does.
    const Step steps[] = {
        {"a", 0, 100, "", 100, 0, ""},
        {"a", 0, std::nullopt, "", 100, 0, ""},  // the offset is not touched
        {"a", 0, 40, "", 40, 0, ""},             // and may go back
        {"b", -1, std::nullopt, "E", 40, 1, "E"},
        {"b", -1, std::nullopt, "F", 40, 1, "E"},  // failing again is not a new failure
        {"c", -2, 10, "G", 50, 2, "G"},
        {"c", 1, 100, "", 140, 2, "G"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.subpath) + " " + std::to_string(s.status));
        ASSERT_TRUE(m_db.setEntryStatus(s.subpath, s.status, s.offset, s.error));
        const TaskDirFileDb::Context context = m_db.readContext();
        EXPECT_EQ(context.finished, s.finished);
        EXPECT_EQ(context.failed, s.failed);
        EXPECT_EQ(context.error, s.contextError);
    }
    // An unknown subpath updates nothing yet returns true, and the sum stays at 140.
    EXPECT_TRUE(m_db.setEntryStatus("no such entry", 1, 5, "")) << "an update of no row";
    EXPECT_EQ(m_db.readContext().finished, 140);
}

TEST_F(TaskDirFileDbTest, ResetFailedMakesFailedEntriesPendingAgain) {
    ASSERT_TRUE(m_db.addEntries({entry("a", 10), entry("b", 10), entry("c", 10)}));
    ASSERT_TRUE(m_db.setEntryStatus("a", -1, 4, "E1"));
    ASSERT_TRUE(m_db.setEntryStatus("b", -1, 6, "E2"));
    ASSERT_TRUE(m_db.setEntryStatus("c", 1, 10, ""));
    // With two failed entries, the folder status is -1.
    ASSERT_EQ(m_db.readContext().toFileStatus().status, -1);

    // Both failed entries return to pending with their offsets kept and their errors cleared. The
    // context's failure count and error are reset, while finished stays at the offset sum 4 + 6 +
    // 10 = 20, so the folder reports status 0 with offset 20.
    ASSERT_TRUE(m_db.resetFailed());
    std::vector<DirTaskEntry> pending;
    ASSERT_TRUE(m_db.pendingEntries(pending));
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].offset, 4) << "a retry continues from its offset";
    EXPECT_EQ(pending[1].error, "");
    const TaskDirFileDb::Context context = m_db.readContext();
    EXPECT_EQ(context.failed, 0);
    EXPECT_EQ(context.error, "");
    EXPECT_EQ(context.finished, 20);
    EXPECT_EQ(context.toFileStatus(), fileStatus(0, 20));
}

TEST_F(TaskDirFileDbTest, DescAndTimeOfLastReport) {
    // Description and report time are both kept in the context row and come back from readContext;
    // the description also reaches the file status.
    ASSERT_TRUE(m_db.setDesc("sub/dir"));
    ASSERT_TRUE(m_db.setDt(1700000000123));
    const TaskDirFileDb::Context context = m_db.readContext();
    EXPECT_EQ(context.desc, "sub/dir");
    EXPECT_EQ(context.dt, 1700000000123);
    EXPECT_EQ(context.toFileStatus().desc, "sub/dir");
}

TEST_F(TaskDirFileDbTest, AJobStartNamesItsSubpathUnlessTheFolderFailed) {
    ASSERT_TRUE(m_db.addEntries({entry("a", 10), entry("b", 10)}));
    // beginJob returns the context and sets its description to the started subpath.
    TaskDirFileDb::Context context = m_db.beginJob("a");
    EXPECT_FALSE(context.done);
    EXPECT_EQ(m_db.readContext().desc, "a");

    // The update hands back the context as it stands after it.
    ASSERT_TRUE(m_db.setEntryStatus("a", -1, 4, "gone", &context));
    EXPECT_EQ(context.failed, 1);
    EXPECT_EQ(context.finished, 4);
    EXPECT_EQ(context.error, "gone");
    EXPECT_EQ(context.desc, "a");
    EXPECT_EQ(RawDb(m_path).text("select desc from context"), "a") << "stored with the update";

    // A failed folder starts nothing, and its description stays.
    EXPECT_EQ(m_db.beginJob("b").failed, 1);
    EXPECT_EQ(m_db.readContext().desc, "a");

    // The report time takes a started job's description in as well.
    ASSERT_TRUE(m_db.resetFailed());
    // After resetFailed, starting b sets its description, which reaches the file with the next
    // setDt.
    m_db.beginJob("b");
    ASSERT_TRUE(m_db.setDt(1700000000));
    EXPECT_EQ(RawDb(m_path).text("select desc from context"), "b");
}

// Every job of a folder starts by reading its state, and a download reads
// its entry again; neither may wait for another job's write, which can take
// as long as the busy timeout when the file is locked.
TEST_F(TaskDirFileDbTest, JobStartsAndEntryReadsDoNotWaitForAWriteUnderWay) {
    ASSERT_TRUE(m_db.addEntries({entry("a", 10), entry("b", 10)}));
    RawDb other(m_path);
    // The raw connection takes the write lock and holds it, so the writer thread's setEntryStatus
    // waits in the busy timeout.
    ASSERT_EQ(other.exec("begin immediate"), "");
    std::atomic<bool> written{false};
    std::thread writer([&] {
        EXPECT_TRUE(m_db.setEntryStatus("a", 0, 5, "")) << m_db.lastError();
        written = true;
    });
    // The writer is now waiting for the other connection's lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The 200 ms pause gives the writer time to reach its wait. beginJob and readEntry must then
    // answer while written is still false, which shows they did not queue behind the write.
    const TaskDirFileDb::Context context = m_db.beginJob("b");
    DirTaskEntry read;
    const int found = m_db.readEntry("b", read);
    EXPECT_FALSE(written) << "answered only once the write had ended";
    // Committing releases the lock, so the writer can finish before the join.
    ASSERT_EQ(other.exec("commit"), "");
    writer.join();

    EXPECT_EQ(context.failed, 0);
    EXPECT_FALSE(context.done);
    EXPECT_EQ(context.desc, "b");
    ASSERT_EQ(found, 1);
    EXPECT_EQ(read.total, 10);
    EXPECT_EQ(m_db.readContext().finished, 5) << "the write went in after all";
    // A later beginJob sees the committed offset of 5.
    EXPECT_EQ(m_db.beginJob("b").finished, 5) << "a later start reads the later commit";
    ASSERT_EQ(m_db.readEntry("a", read), 1);
    EXPECT_EQ(read.offset, 5);
    EXPECT_EQ(m_db.readContext().desc, "b") << "still waiting to be written";
}

TEST(TaskDirFileDbContextTest, FolderStatusFromContext) {
    struct Case {
        bool done;
        int32_t failed;
        int32_t status;
    };
    // A nonzero failed gives -1 whatever done is; otherwise done gives 1 and not done gives 0. The
    // offset always comes from finished, the error passes through only for a failed folder, and
    // remote stays false.
    const Case cases[] = {{true, 0, 1}, {true, 2, -1}, {false, 0, 0}, {false, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " " + std::to_string(c.failed));
        TaskDirFileDb::Context context;
        context.done = c.done;
        context.failed = c.failed;
        context.finished = 77;
        context.error = "E";
        context.desc = "d";
        const TransferFileStatus st = context.toFileStatus();
        EXPECT_EQ(st.status, c.status);
        EXPECT_EQ(st.offset, 77);
        EXPECT_EQ(st.error, c.failed != 0 ? "E" : "") << "the error only of a failed folder";
        EXPECT_EQ(st.desc, "d");
        EXPECT_FALSE(st.remote);
    }
}

TEST_F(TaskDirFileDbTest, UnreadableDatabaseReportsAFailedFolder) {
    // A directory at the database path makes every open fail.
    fs::create_directory(m_path);
    const TaskDirFileDb::Context context = m_db.readContext();
    // readContext turns the failure into a failed context whose error starts with "DB Error(" and
    // equals lastError, so the folder reports status -1.
    EXPECT_EQ(context.failed, 1);
    EXPECT_EQ(context.error.rfind("DB Error(", 0), 0u) << context.error;
    EXPECT_EQ(context.error, m_db.lastError());
    EXPECT_EQ(context.toFileStatus().status, -1);
    EXPECT_FALSE(m_db.addEntries({entry("a", 1)}));
    // entryExists gives -1 on error, as distinct from 0 for a missing entry.
    EXPECT_EQ(m_db.entryExists("a"), -1);
    // Each failing read leaves its output as it was: the kept element, last at 7, and the
    // one-element batch.
    std::vector<DirTaskEntry> pending = {entry("kept", 1)};
    EXPECT_FALSE(m_db.pendingEntries(pending));
    EXPECT_EQ(pending.size(), 1u);
    std::vector<TaskDirFileDb::PendingEntry> batch(1);
    int64_t last = 7;
    EXPECT_FALSE(m_db.lastRow(last));
    EXPECT_EQ(last, 7);
    EXPECT_FALSE(m_db.pendingEntriesByPath(10, "", 5, batch));
    EXPECT_FALSE(m_db.pendingEntriesAfterRow(0, 5, batch));
    EXPECT_EQ(batch.size(), 1u);

    // When the parent folder is missing, open fails with SQLite's message and does not create the
    // folder.
    TaskDirFileDb inMissingFolder(m_dir.file("gone/x.dirdb"));
    EXPECT_FALSE(inMissingFolder.open());
    EXPECT_EQ(inMissingFolder.lastError(), "unable to open database file");
    EXPECT_FALSE(fs::exists(m_dir.file("gone")));
}

// Download jobs report entry progress from several threads at once, through
// one shared object or through connections of their own; the folder's byte
// count and failure count must come out exact.
TEST_F(TaskDirFileDbTest, ManyThreadsKeepExactSums) {
    // Each thread moves its four entries' offsets up in steps of 1000, ending at 25 × 1000 =
    // 25000, so the final sum is 8 × 4 × 25000 = 800000.
    constexpr int kThreads = 8;
    constexpr int kEntriesPerThread = 4;
    constexpr int kSteps = 25;
    constexpr int64_t kChunk = 1000;
    // Runs once with all threads on one object and once with one object per thread, all on the
    // same file.
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "one shared connection" : "a connection per thread");
        const std::string path = m_dir.file(shared ? "shared.dirdb" : "own.dirdb");
        std::vector<DirTaskEntry> entries;
        for (int t = 0; t < kThreads; ++t) {
            for (int e = 0; e < kEntriesPerThread; ++e) {
                entries.push_back(entry(std::to_string(t) + "/" + std::to_string(e), 1 << 30));
            }
        }
        // A temporary store writes the listing and is destroyed, so the file exists before the
        // threads start.
        ASSERT_TRUE(TaskDirFileDb(path).addEntries(entries));
        // Not opened yet: the threads race to its first open as well.
        auto db = std::make_shared<TaskDirFileDb>(path);
        // The latch releases all threads together, so their first opens and writes overlap.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                auto mine = shared ? db : std::make_shared<TaskDirFileDb>(path);
                start.arrive_and_wait();
                for (int step = 1; step <= kSteps; ++step) {
                    for (int e = 0; e < kEntriesPerThread; ++e) {
                        const std::string subpath = std::to_string(t) + "/" + std::to_string(e);
                        EXPECT_TRUE(mine->setEntryStatus(subpath, 0, step * kChunk, ""))
                            << mine->lastError();
                    }
                }
                // Entry 0 of every thread fails twice and counts once.
                const std::string failing = std::to_string(t) + "/0";
                // A failure with a nullopt offset keeps the entry's 25000 in the sum, and the
                // repeated failure is not counted again, so failed ends at 8.
                EXPECT_TRUE(mine->setEntryStatus(failing, -1, std::nullopt, "E"));
                EXPECT_TRUE(mine->setEntryStatus(failing, -1, std::nullopt, "E"));
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // In the per-thread run, db is first opened here and reads what the other objects wrote.
        const TaskDirFileDb::Context context = db->readContext();
        EXPECT_EQ(context.finished, int64_t{kThreads} * kEntriesPerThread * kSteps * kChunk);
        EXPECT_EQ(context.failed, kThreads);
    }
}

TEST(MakeTaskDirFileDbTest, NamesTheDatabaseAfterTheFolderItemInItsTask) {
    DataDirGuard guard;
    // Random task and file IDs give a path that no other test shares.
    const std::string tid = platform::newUuid();
    const std::string fid = platform::newUuid();
    const auto db = makeTaskDirFileDb(tid, TransferTaskDb::Direction::Send, fid);
    const TransferTaskDb store(TransferTaskDb::Direction::Send);
    // The database sits in the task's directory, named after the file ID with a .dirdb suffix; the
    // root directory already exists, but the file does not.
    EXPECT_EQ(db->path(), store.taskDir(tid) + "/" + fid + ".dirdb");
    EXPECT_TRUE(fs::is_directory(store.rootDir()));
    EXPECT_FALSE(fs::exists(db->path())) << "nothing is opened yet";

    // With the task directory made, the first write opens and creates the file.
    fs::create_directory(store.taskDir(tid));
    EXPECT_TRUE(db->addEntries({entry("x", 1)}));
    EXPECT_TRUE(fs::exists(db->path()));

    // A task ID of ".." is refused at open with a fixed message, and the context then reports the
    // folder as failed.
    const auto refused = makeTaskDirFileDb("..", TransferTaskDb::Direction::Send, fid);
    EXPECT_FALSE(refused->open());
    EXPECT_EQ(refused->lastError(), "Invalid task or file ID.");
    EXPECT_EQ(refused->readContext().toFileStatus().status, -1);
}

}  // namespace
