#include "engine/taskremove.h"
#include "core/store/sqlite3db.h"
#include "core/store/taskdirfiledb.h"
#include "core/util/fileurl.h"
#include "engine/engineglobals.h"
#include "engine/filedownload.h"
#include "engine/taskleftovers.h"
#include "engine/taskmgrinit.h"
#include "engine/taskstart.h"
#include "engine/tasktable.h"
#include "engine/urlbookmarks.h"
#include "platform/uuid.h"
#include "tests/engine/receivetesting.h"
#include "tests/engine/taskresultcatcher.h"
#include "tests/support/gate.h"
#include "tests/support/undeletabledir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Direction = TransferTaskDb::Direction;

class TaskRemoveTest : public ReceiveTest {
protected:
    void SetUp() override {
        ReceiveTest::SetUp();
        ASSERT_TRUE(drainTaskQueue()) << "the start-up load";
    }
    std::vector<TaskKey> rows() {
        TaskLock lock;
        return lock.rows();
    }
    bool listed(const TaskKey& key) {
        const std::vector<TaskKey> all = rows();
        return std::find(all.begin(), all.end(), key) != all.end();
    }
    static bool stored(const StoredTask& task) {
        return fs::exists(TransferTaskDb(Direction::Send).taskDir(task.task.uid));
    }
    // Sent tasks: they need no sender, and a start only marks them running.
    StoredTask addTask(int64_t created) {
        StoredTask task = storeTask(Direction::Send, created, {0});
        tasksmrg_startTask(task.key());
        return task;
    }
};

// The row names a task when the call is made; rows that move before the job
// runs do not change which task goes.
TEST_F(TaskRemoveTest, RemovesTheTaskThatWasAtTheRowWhenAsked) {
    const StoredTask a = addTask(300);
    const StoredTask b = addTask(200);
    const StoredTask c = addTask(100);
    ASSERT_TRUE(drainTaskQueue());
    ASSERT_EQ(rows(), (std::vector<TaskKey>{a.key(), b.key(), c.key()}));
    const NoticeRecorder notices;

    auto gate = std::make_shared<Gate>();
    taskQueue().post([gate] { gate->wait(); }, 0);
    // Queued before the removal: a newer task takes row 0 and b moves to row 2.
    const StoredTask newest = addTask(400);
    TaskResultCatcher result;
    tasksmgr_removeTaskAt(1, result.fn());
    gate->open();

    const std::optional<TaskResult> got = result.wait();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->ok) << got->error;
    EXPECT_EQ(rows(), (std::vector<TaskKey>{newest.key(), a.key(), c.key()}));
    EXPECT_FALSE(stored(b));
    EXPECT_TRUE(stored(a) && stored(c) && stored(newest));
    ASSERT_TRUE(drainTaskQueue());
    const std::vector<std::string> seen = notices.notices();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "{3,-1,2,1}"), seen.end())
        << "removed at the row it had by then";
}

TEST_F(TaskRemoveTest, ARowThatNamesNoTaskFails) {
    const StoredTask a = addTask(100);
    ASSERT_TRUE(drainTaskQueue());
    for (const int32_t row : {-1, 1, 1000}) {
        SCOPED_TRACE(row);
        TaskResultCatcher result;
        tasksmgr_removeTaskAt(row, result.fn());
        const std::optional<TaskResult> got = result.wait();
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->ok);
        EXPECT_EQ(got->error, kNoSuchTaskRowError);
    }
    EXPECT_EQ(rows(), std::vector<TaskKey>{a.key()});
    EXPECT_TRUE(stored(a));
}

// Removing a received task that is downloading ends its transfer and leaves
// nothing of it: no row, no directory, no bookmarks.
TEST_F(TaskRemoveTest, RemovingADownloadingTaskEndsItAndDeletesEverything) {
    const Transfer transfer = makeTransfer({writeSource("a.bin", patternBytes(1000, 1))});
    ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(m_saves.str()), transfer.received.uid,
                                transfer.received.uid, BookmarkSide::Receive));
    auto reached = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    m_sender.setReadFault([=, this](const FakeSender::Read&, httplib::Response& res) {
        m_sender.sendPartlyAndHold(res, "", 1000, reached, release);
        return true;
    });
    const std::string temporary = saved(temporaryNameOf(transfer, "a.bin"));
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(reached->waitFor(60s));

    TaskResultCatcher result;
    tasksmgr_removeTask(transfer.key(), result.fn());
    const std::optional<TaskResult> got = result.wait();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->ok) << got->error;
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(fs::exists(TransferTaskDb(Direction::Receive).taskDir(transfer.received.uid)));
    EXPECT_FALSE(
        loadUrlBookmark(transfer.received.uid, transfer.received.uid, BookmarkSide::Receive));
    EXPECT_FALSE(fs::exists(temporary)) << "the download's temporary file goes with it";
    release->open();
    stopEngine();
    EXPECT_EQ(m_sender.reads().size(), 1u) << "nothing more was asked";
    EXPECT_FALSE(fs::exists(saved("a.bin")));
    EXPECT_TRUE(fs::is_empty(m_saves.path()));
}

// Holds the naming of the download whose temporary file is `temporary`:
// `reached` opens when it gets there, and it goes on once `release` opens.
struct HeldNaming {
    std::shared_ptr<Gate> reached = std::make_shared<Gate>();
    std::shared_ptr<Gate> release = std::make_shared<Gate>();
};

HeldNaming holdNamingOf(const std::string& temporary) {
    HeldNaming held;
    setBeforeNamingHookForTesting([held, temporary](const std::string& path) {
        if (path == temporary) {
            held.reached->open();
            held.release->waitFor(60s);
        }
    });
    return held;
}

size_t regularFilesBelow(const std::string& root) {
    size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        files += item.is_regular_file() ? 1 : 0;
    }
    return files;
}

// A sender fault: the first chunk of every file is served, every later one
// refused once `finished` (a finished file of the task) is in place, so
// that a task's downloads end failed with a partial temporary file.
FakeSender::ReadFault refuseAfterFirstChunk(std::string finished) {
    return [finished = std::move(finished)](const FakeSender::Read& read, httplib::Response& res) {
        if (read.offset == 0) {
            return false;
        }
        waitUntil([&finished] { return fs::exists(finished); });
        res.status = 500;
        res.set_content("Read error.", "text/plain");
        return true;
    };
}

// Removing a received task that failed midway, by Delete or by Clear, also
// deletes the temporary files of its unfinished downloads, plain or in a
// folder; its finished files, another task's temporary file of the same
// name and whatever a link in the save folder leads to stay.
TEST_F(TaskRemoveTest, RemovingAReceivedTaskDeletesItsTemporaryFilesOnly) {
    m_sender.setChunkSize(kSmallChunk);
    const std::string big = patternBytes(3 * kSmallChunk, 5);
    struct Case {
        const char* what;
        bool inFolder;
        bool clear;
    };
    const Case cases[] = {
        {"a plain file, deleted", false, false},
        {"a plain file, cleared", false, true},
        {"a folder's file, deleted", true, false},
        {"a folder's file, cleared", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_saves.path());
        fs::create_directories(m_saves.path());
        const std::string sources = platform::newUuid();
        writeSource(sources + "/tree/done.txt", "done");
        writeSource(sources + "/tree/sub/big.bin", big);
        const Transfer transfer =
            c.inFolder ? makeTransfer({m_sources.file(sources + "/tree")})
                       : makeTransfer({m_sources.file(sources + "/tree/done.txt"),
                                       m_sources.file(sources + "/tree/sub/big.bin")});
        const std::string bigFid = transfer.file(c.inFolder ? "tree" : "big.bin").uid;
        const std::string bigFolder = c.inFolder ? saved("tree/sub") : m_saves.str();
        const std::string temporary =
            bigFolder + "/" +
            (c.inFolder ? entryTemporaryNameOf(transfer, "tree", "sub/big.bin")
                        : temporaryNameOf(transfer, "big.bin"));
        const std::string finished = c.inFolder ? saved("tree/done.txt") : saved("done.txt");
        m_sender.setReadFault(refuseAfterFirstChunk(finished));
        ASSERT_TRUE(runToEnd(transfer));
        ASSERT_EQ(fs::file_size(temporary), static_cast<uintmax_t>(kSmallChunk))
            << "the failed download's first chunk";
        const std::string othersTemporary =
            bigFolder + "/" +
            temporaryName("big.bin", temporaryTag(platform::newUuid(), platform::newUuid(),
                                                  platform::newUuid(), ""));
        writeTextFile(othersTemporary, "another task's");
        // Named like the task's temporary files, but reached through links.
        TempDir outside;
        const std::string suffix =
            fs::path(temporary).filename().string().substr(std::string("big.bin").size());
        writeTextFile(outside.file("x" + suffix), "outside");
        fs::create_symlink(outside.file("x" + suffix), bigFolder + "/link" + suffix);
        fs::create_directory_symlink(outside.path(), bigFolder + "/outside");

        TaskResultCatcher result;
        if (c.clear) {
            tasksmgr_clearTasks(result.fn());
        } else {
            tasksmgr_removeTask(transfer.key(), result.fn());
        }
        const std::optional<TaskResult> got = result.wait();
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->ok) << got->error;
        EXPECT_TRUE(rows().empty());
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(readTextFile(finished), "done");
        EXPECT_EQ(readTextFile(othersTemporary), "another task's");
        EXPECT_TRUE(fs::is_symlink(bigFolder + "/link" + suffix));
        EXPECT_EQ(readTextFile(outside.file("x" + suffix)), "outside");
    }
}

// A task that is being deleted gets no new file: a download whose last chunk
// arrived as the deletion ends the task's run is not given its name, and its
// bytes go with the task; a plain file and a folder's entry alike.
TEST_F(TaskRemoveTest, NoFileGetsItsNameOnceItsTaskIsBeingDeleted) {
    const std::string content = patternBytes(3 * kSmallChunk + 1, 41);
    for (const bool inFolder : {false, true}) {
        SCOPED_TRACE(inFolder ? "folder entry" : "plain file");
        const OneFile one = sendOneFile("e.bin", content, !inFolder);
        const Transfer& transfer = one.transfer;
        const std::string target = one.target;
        const std::string temporary = one.temporary;
        const HeldNaming held = holdNamingOf(temporary);
        tasksmrg_startTask(transfer.key());
        const bool named = held.reached->waitFor(60s);
        TaskResultCatcher result;
        tasksmgr_removeTask(transfer.key(), result.fn());
        const bool gone = eventually([&] { return rows().empty(); });
        held.release->open();
        const std::optional<TaskResult> got = result.wait();
        const bool ended = engine().clientPool().waitForOrphans(60s);
        setBeforeNamingHookForTesting(nullptr);
        ASSERT_TRUE(named);
        ASSERT_TRUE(gone);
        ASSERT_TRUE(got);
        ASSERT_TRUE(ended) << "the download's job went on";
        EXPECT_TRUE(got->ok) << got->error;
        EXPECT_FALSE(fs::exists(target)) << "named after its task was deleted";
        EXPECT_FALSE(fs::exists(temporary)) << "its bytes go with the task";
    }
}

// A temporary file that cannot be deleted does not keep the task: it goes,
// and the result names the file that stayed.
TEST_F(TaskRemoveTest, ATemporaryFileThatStaysIsNamedAndTheTaskGoesAllTheSame) {
    m_sender.setChunkSize(kSmallChunk);
    m_sender.setReadFault(refuseAfterFirstChunk(m_saves.str()));
    const Transfer transfer =
        makeTransfer({writeSource("big.bin", patternBytes(2 * kSmallChunk, 6))});
    ASSERT_TRUE(runToEnd(transfer));
    const std::string temporary = saved(temporaryNameOf(transfer, "big.bin"));
    ASSERT_TRUE(fs::exists(temporary));
    {
        const UndeletableDir pinned(m_saves.str());
        if (!pinned.works()) {
            GTEST_SKIP() << "this file system cannot pin a folder";
        }
        TaskResultCatcher result;
        tasksmgr_removeTask(transfer.key(), result.fn());
        const std::optional<TaskResult> got = result.wait();
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->ok);
        EXPECT_EQ(got->error.rfind(kLeftoversStayedError, 0), 0u) << got->error;
        EXPECT_NE(got->error.find(temporary), std::string::npos) << got->error;
    }
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(fs::exists(TransferTaskDb(Direction::Receive).taskDir(transfer.received.uid)));
    EXPECT_TRUE(fs::exists(temporary));
}

// Clearing goes on past a task that cannot be deleted and reports that
// task's error; that task stays in the list, as it is, also at the next load.
TEST_F(TaskRemoveTest, ClearGoesOnPastATaskThatCannotBeDeleted) {
    const StoredTask a = addTask(300);
    const StoredTask b = addTask(200);
    const StoredTask c = addTask(100);
    ASSERT_TRUE(drainTaskQueue());
    {
        const UndeletableDir pinned(TransferTaskDb(Direction::Send).taskDir(b.task.uid));
        if (!pinned.works()) {
            GTEST_SKIP() << "this file system cannot pin a folder";
        }
        const NoticeRecorder notices;
        TaskResultCatcher result;
        tasksmgr_clearTasks(result.fn());
        const std::optional<TaskResult> got = result.wait();
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->ok);
        EXPECT_EQ(got->error.rfind("Remove task failed. ", 0), 0u) << got->error;
        EXPECT_EQ(rows(), std::vector<TaskKey>{b.key()});
        EXPECT_FALSE(stored(a));
        EXPECT_TRUE(stored(b));
        EXPECT_FALSE(stored(c));
        // Notices of the starts above may still be arriving; the clear's own
        // is a reload of everything.
        EXPECT_TRUE(eventually([&notices] {
            const std::vector<std::string> seen = notices.notices();
            return std::find(seen.begin(), seen.end(), "{1,0,0,0}") != seen.end();
        }));
    }
    // The next start-up, once the folder can be read again.
    loadStoredTasks();
    EXPECT_EQ(rows(), std::vector<TaskKey>{b.key()});
}

enum class Removal { Delete, Clear };

// A task that a Delete or a Clear could not remove stays whole: listed, its
// download that finished meanwhile named as it finishes, and recorded done,
// so that the next run neither loses it nor fetches it again.
TEST_F(TaskRemoveTest, ATaskThatCouldNotBeRemovedKeepsTheFileThatFinishedMeanwhile) {
    const std::string content = patternBytes(2 * kSmallChunk + 3, 43);
    for (const Removal removal : {Removal::Delete, Removal::Clear}) {
        for (const bool inFolder : {false, true}) {
            SCOPED_TRACE(std::string(removal == Removal::Delete ? "delete" : "clear") +
                         (inFolder ? ", a folder entry" : ", a plain file"));
            const OneFile one = sendOneFile("e.bin", content, !inFolder);
            const Transfer& transfer = one.transfer;
            const HeldNaming held = holdNamingOf(one.temporary);
            tasksmrg_startTask(transfer.key());
            const bool finished = held.reached->waitFor(60s);
            std::optional<TaskResult> got;
            bool pinnedWorks = false;
            {
                const UndeletableDir pinned(
                    TransferTaskDb(Direction::Receive).taskDir(transfer.received.uid));
                pinnedWorks = pinned.works();
                TaskResultCatcher result;
                if (removal == Removal::Delete) {
                    tasksmgr_removeTask(transfer.key(), result.fn());
                } else {
                    tasksmgr_clearTasks(result.fn());
                }
                got = result.wait();
            }
            held.release->open();
            const bool ended = engine().clientPool().waitForOrphans(60s);
            setBeforeNamingHookForTesting(nullptr);
            ASSERT_TRUE(finished);
            if (!pinnedWorks) {
                GTEST_SKIP() << "this file system cannot pin a folder";
            }
            ASSERT_TRUE(got);
            ASSERT_TRUE(ended);
            EXPECT_FALSE(got->ok);
            EXPECT_EQ(got->error.rfind("Remove task failed. ", 0), 0u) << got->error;
            EXPECT_TRUE(listed(transfer.key())) << "still listed";
            EXPECT_EQ(sha256OfFile(one.target), sha256Hex(content)) << "named as it finished";

            restartEngine();
            ASSERT_TRUE(runToEnd(transfer));
            const TaskEntry entry = entryOf(transfer.key());
            EXPECT_EQ(entry.task.st.successes, 1);
            EXPECT_EQ(entry.task.st.failed, 0);
            EXPECT_EQ(sha256OfFile(one.target), sha256Hex(content));
            EXPECT_EQ(regularFilesBelow(m_saves.str()), 1u) << "neither lost nor fetched again";
            TaskResultCatcher removed;
            tasksmgr_removeTask(transfer.key(), removed.fn());
            const std::optional<TaskResult> gone = removed.wait();
            ASSERT_TRUE(gone && gone->ok) << (gone ? gone->error : "no result");
        }
    }
}

// A deletion cut short by a kill or a power loss ends at the next start,
// wherever it was cut once the task's record was set aside: the unfinished
// files' temporary files go, the finished ones stay, one whose name it was
// still waiting for (the device was stopped between the two) gets it, and
// nothing of the task is left in the list, the store or the bookmarks.
TEST_F(TaskRemoveTest, ADeletionCutShortEndsAtTheNextStart) {
    m_sender.setChunkSize(kSmallChunk);
    const std::string big = patternBytes(3 * kSmallChunk, 7);
    enum class Cut { AfterTheRecordWasSetAside, AfterTheBookmarksWent };
    for (const Cut cut : {Cut::AfterTheRecordWasSetAside, Cut::AfterTheBookmarksWent}) {
        for (const bool inFolder : {false, true}) {
            SCOPED_TRACE(std::string(cut == Cut::AfterTheRecordWasSetAside
                                         ? "cut after the record was set aside"
                                         : "cut after the bookmarks went") +
                         (inFolder ? ", a folder's files" : ", plain files"));
            emptySaveFolder();
            const std::string sources = platform::newUuid();
            writeSource(sources + "/tree/done.txt", "done");
            writeSource(sources + "/tree/sub/big.bin", big);
            const Transfer transfer =
                inFolder ? makeTransfer({m_sources.file(sources + "/tree")})
                         : makeTransfer({m_sources.file(sources + "/tree/done.txt"),
                                         m_sources.file(sources + "/tree/sub/big.bin")});
            ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(m_saves.str()), transfer.received.uid,
                                        transfer.received.uid, BookmarkSide::Receive));
            const std::string temporary =
                inFolder
                    ? saved("tree/sub/" + entryTemporaryNameOf(transfer, "tree", "sub/big.bin"))
                    : saved(temporaryNameOf(transfer, "big.bin"));
            const std::string finished = inFolder ? saved("tree/done.txt") : saved("done.txt");
            m_sender.setReadFault(refuseAfterFirstChunk(finished));
            ASSERT_TRUE(runToEnd(transfer));
            m_sender.setReadFault(nullptr);
            ASSERT_TRUE(fs::exists(temporary));
            stopEngine();
            // As a device stopped between recording it done and naming it left it.
            fs::rename(finished, inFolder ? saved("tree/" + entryTemporaryNameOf(transfer, "tree",
                                                                                 "done.txt"))
                                          : saved(temporaryNameOf(transfer, "done.txt")));

            TransferTaskDb store(Direction::Receive);
            ASSERT_TRUE(store.setAsideTask(transfer.received.uid)) << store.lastErr();
            if (cut == Cut::AfterTheBookmarksWent) {
                removeUrlBookmarks(transfer.received.uid, BookmarkSide::Receive);
            }
            startEngine();
            ASSERT_TRUE(drainTaskQueue());

            EXPECT_FALSE(listed(transfer.key()));
            EXPECT_FALSE(fs::exists(temporary)) << "the unfinished file's bytes went";
            EXPECT_EQ(readTextFile(finished), "done") << "the finished file got its name";
            EXPECT_EQ(regularFilesBelow(m_saves.str()), 1u) << "nothing else is left";
            EXPECT_TRUE(store.setAsideTaskIds().empty()) << "the record went";
            EXPECT_FALSE(loadUrlBookmark(transfer.received.uid, transfer.received.uid,
                                         BookmarkSide::Receive));
        }
    }
}

// What a deletion cannot read it does not guess at: while the task's file
// list cannot be read, its record and bookmarks stay set aside, nothing is
// deleted, and a later start ends the deletion once they read again; a
// folder whose entries cannot be read keeps its files (they may be the only
// bytes of a finished entry), the deletion names it, and the rest goes.
TEST_F(TaskRemoveTest, ADeletionLeavesWhatItCannotReadAsItIs) {
    m_sender.setChunkSize(kSmallChunk);
    writeSource("tree/done.txt", "done");
    writeSource("tree/sub/big.bin", patternBytes(3 * kSmallChunk, 8));
    const Transfer transfer = makeTransfer({m_sources.file("tree")});
    ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(m_saves.str()), transfer.received.uid,
                                transfer.received.uid, BookmarkSide::Receive));
    const std::string temporary =
        saved("tree/sub/" + entryTemporaryNameOf(transfer, "tree", "sub/big.bin"));
    m_sender.setReadFault(refuseAfterFirstChunk(saved("tree/done.txt")));
    ASSERT_TRUE(runToEnd(transfer));
    m_sender.setReadFault(nullptr);
    ASSERT_TRUE(fs::exists(temporary));
    stopEngine();
    // A finished entry whose bytes still wait for their name.
    const std::string unnamed = saved("tree/" + entryTemporaryNameOf(transfer, "tree", "done.txt"));
    fs::rename(saved("tree/done.txt"), unnamed);

    // The file list does not read (a folder where it should be).
    TransferTaskDb store(Direction::Receive);
    ASSERT_TRUE(store.setAsideTask(transfer.received.uid)) << store.lastErr();
    const std::string manifest =
        store.setAsideStore().taskDir(transfer.received.uid) + "/manifest.db";
    fs::rename(manifest, manifest + ".kept");
    fs::create_directory(manifest);
    startEngine();
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_FALSE(listed(transfer.key()));
    EXPECT_TRUE(fs::exists(temporary)) << "nothing is deleted by guess";
    EXPECT_TRUE(fs::exists(unnamed));
    EXPECT_EQ(store.setAsideTaskIds(), std::vector<std::string>{transfer.received.uid});
    EXPECT_TRUE(
        loadUrlBookmark(transfer.received.uid, transfer.received.uid, BookmarkSide::Receive));

    // It reads again, but the folder's entries do not: the folder is left as
    // it is and named as what stayed.
    stopEngine();
    fs::remove(manifest);
    fs::rename(manifest + ".kept", manifest);
    const std::string dbPath =
        taskDirFileDbPath(store.setAsideStore(), transfer.received.uid, transfer.file("tree").uid);
    Sqlite3DB::removeFiles(dbPath);
    writeTextFile(dbPath, "not a database");
    startEngine();
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_TRUE(fs::exists(unnamed)) << "maybe the only bytes of a finished entry";
    EXPECT_TRUE(store.setAsideTaskIds().empty()) << "the record went";
    EXPECT_FALSE(
        loadUrlBookmark(transfer.received.uid, transfer.received.uid, BookmarkSide::Receive));
}

}  // namespace
