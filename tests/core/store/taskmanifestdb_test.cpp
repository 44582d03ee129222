/*
 * Tests TaskManifestDb, which keeps one task row and that task's file rows in a single SQLite file
 * at a given path. Each test writes through setTask and reads back through readTask, readFiles,
 * readFile or countByStatus. It also checks the tables directly through a separate RawDb
 * connection. Reads return 1 when found, 0 when absent and -1 on failure, and a failure sets
 * lastError. setTask refuses bad file ids before anything is written, and it leaves no rows behind
 * when a row or the commit fails.
 */
#include "core/store/taskmanifestdb.h"
#include "tests/core/store/rawdb.h"
#include "tests/core/store/samplerecords.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class TaskManifestDbTest : public ::testing::Test {
protected:
    // Runs the SQL on its own RawDb connection to the same file, so each check sees what reached
    // the database and not what the TaskManifestDb under test holds.
    std::string rawText(const std::string& sql) { return RawDb(m_path).text(sql); }

    TempDir m_dir;
    // Relies on m_dir being declared first: members are initialised in declaration order, so the
    // folder exists before its file name is taken.
    std::string m_path = m_dir.file("manifest.db");
};

TEST_F(TaskManifestDbTest, TaskAndFilesRoundTripWithFilesOwnedByTheTask) {
    const TransferTask task = sampleTask();
    std::vector<TransferFile> files = sampleFiles(task, 2);
    // Neither file carries the task's uid, and the readback still matches storedForm, so the
    // stored rows belong to the task given to setTask.
    files[0].tid = "some other task";
    files[1].tid = "";
    // remote and desc change the in-memory file but have no storage, so storedForm is what
    // readback is compared with.
    files[1].st.remote = true;  // has no column
    files[1].st.desc = "not stored";
    {
        // Scoped so this connection closes and the checks below reopen the file from disk.
        TaskManifestDb manifest(m_path);
        ASSERT_TRUE(manifest.setTask(task, files)) << manifest.lastError();
    }
    TaskManifestDb manifest(m_path);
    TransferTask readTask;
    ASSERT_EQ(manifest.readTask(readTask), 1);
    TransferTask expected = task;
    // Counts are recomputed from the two file rows rather than taken from task.st.
    expected.st = taskCounts(2, 0, 0);
    EXPECT_EQ(readTask, expected);

    // Starts with one stale element: readFiles must return exactly the two stored files, not
    // three.
    std::vector<TransferFile> readFiles = {TransferFile{}};
    ASSERT_EQ(manifest.readFiles(readFiles), 1);
    EXPECT_EQ(readFiles, storedForm(task, files)) << "the list is replaced";

    TransferFile one;
    EXPECT_EQ(manifest.readFile(files[1].uid, one), 1);
    EXPECT_EQ(one, storedForm(task, {files[1]})[0]);
    // A missing file is a plain 0 result; lastError stays empty.
    EXPECT_EQ(manifest.readFile("no such file", one), 0);
    EXPECT_EQ(manifest.lastError(), "");
    EXPECT_EQ(rawText("select count(*) from task"), "1");
    // The file is left in write-ahead-log journal mode.
    EXPECT_EQ(rawText("PRAGMA journal_mode"), "wal");
}

TEST_F(TaskManifestDbTest, EmptyTextsAreStoredAsTextNotNull) {
    // Default-constructed records leave every text empty, which must be stored with SQLite type
    // text rather than NULL.
    TransferTask task;
    task.uid = sampleTask().uid;
    TransferFile file;
    file.uid = "f";
    TaskManifestDb manifest(m_path);
    ASSERT_TRUE(manifest.setTask(task, {file})) << manifest.lastError();
    EXPECT_EQ(rawText("select typeof(uri) || typeof(root) || typeof(save_path) from file"),
              "texttexttext");
    EXPECT_EQ(rawText("select typeof(ip) || typeof(pwd) from task"), "texttext");
}

TEST_F(TaskManifestDbTest, WritingTheSameTaskAgainUpdatesItInPlace) {
    TransferTask task = sampleTask();
    std::vector<TransferFile> files = sampleFiles(task, 1);
    TaskManifestDb manifest(m_path);
    ASSERT_TRUE(manifest.setTask(task, files));
    task.ip = "10.0.0.8";
    files[0].file_name = "renamed";
    ASSERT_TRUE(manifest.setTask(task, files));
    EXPECT_EQ(rawText("select count(*) || ip from task"), "110.0.0.8");
    EXPECT_EQ(rawText("select count(*) || file_name from file"), "1renamed");
}

TEST_F(TaskManifestDbTest, CountsFilesByStatus) {
    const TransferTask task = sampleTask();
    TaskManifestDb manifest(m_path);
    ASSERT_TRUE(manifest.setTask(task, sampleFiles(task, 5, {1, -1, 0, 2, -3})));
    TransferTask read;
    ASSERT_EQ(manifest.readTask(read), 1);
    EXPECT_EQ(read.st, taskCounts(5, 2, 2));
    EXPECT_EQ(manifest.countByStatus(), read.st);
}

TEST_F(TaskManifestDbTest, EmptyManifestHasNoTask) {
    TaskManifestDb manifest(m_path);
    TransferTask read;
    // A marker shows that readTask leaves its output untouched when there is no task.
    read.uid = "kept";
    EXPECT_EQ(manifest.readTask(read), 0);
    EXPECT_EQ(read.uid, "kept");
    std::vector<TransferFile> files = {TransferFile{}};
    // No task is not an error: readFiles returns 1 with the list cleared.
    EXPECT_EQ(manifest.readFiles(files), 1);
    EXPECT_TRUE(files.empty());
}

TEST_F(TaskManifestDbTest, OpenFailuresAreReported) {
    // A directory where the database file should be makes opening fail, and every call below must
    // report that failure.
    fs::create_directory(m_path);
    TaskManifestDb directory(m_path);
    TransferTask task;
    EXPECT_EQ(directory.readTask(task), -1);
    // lastError starts with the "DB Error(" prefix.
    EXPECT_EQ(directory.lastError().rfind("DB Error(", 0), 0u) << directory.lastError();
    std::vector<TransferFile> files = {TransferFile{}};
    EXPECT_EQ(directory.readFiles(files), -1);
    EXPECT_EQ(files.size(), 1u) << "untouched on failure";
    // On failure countByStatus returns a default-constructed status, not partial counts.
    EXPECT_EQ(directory.countByStatus(), TransferTaskStatus{});
    EXPECT_FALSE(directory.updateServer("1.2.3.4", 1, ""));

    // The parent folder is not created, and the message is SQLite's own open error.
    TaskManifestDb missingFolder(m_dir.file("gone/manifest.db"));
    EXPECT_EQ(missingFolder.readTask(task), -1);
    EXPECT_EQ(missingFolder.lastError(), "unable to open database file");
    EXPECT_FALSE(fs::exists(m_dir.file("gone")));
}

// Ids name rows and status files: records that would merge or lose their
// identity are refused before anything is written.
TEST_F(TaskManifestDbTest, RefusesFilesWithoutDistinctIds) {
    const TransferTask stored = sampleTask();
    const std::vector<TransferFile> storedFiles = sampleFiles(stored, 2);
    const TransferTask task = sampleTask();
    const std::vector<TransferFile> good = sampleFiles(task, 2);
    struct Case {
        const char* what;
        std::vector<TransferFile> files;
        std::string error;
    };
    // Each case starts as a copy of good and is then broken in one field.
    std::vector<Case> cases = {{"empty id", good, "Invalid file ID."},
                               {"same id twice", good, "Duplicate file ID."}};
    cases[0].files[1].uid = "";
    cases[1].files[1].uid = cases[1].files[0].uid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate path per case shows that the id check fails before the database file is even
        // created.
        const std::string fresh = m_dir.file(std::string("fresh-") + c.what);
        TaskManifestDb nothingYet(fresh);
        EXPECT_FALSE(nothingYet.setTask(task, c.files));
        EXPECT_EQ(nothingYet.lastError(), c.error);
        EXPECT_FALSE(fs::exists(fresh));

        // m_path is shared by both cases; writing stored again just updates its rows in place.
        TaskManifestDb manifest(m_path);
        ASSERT_TRUE(manifest.setTask(stored, storedFiles));
        EXPECT_FALSE(manifest.setTask(task, c.files));
        EXPECT_EQ(manifest.lastError(), c.error);
        std::vector<TransferFile> read;
        ASSERT_EQ(manifest.readFiles(read), 1);
        // The refused call left the earlier task and its files exactly as they were.
        EXPECT_EQ(read, storedForm(stored, storedFiles));
        EXPECT_EQ(rawText("select count(*) from task"), "1");
    }
}

TEST_F(TaskManifestDbTest, AFailedRowLeavesNothingOfTheCall) {
    const TransferTask stored = sampleTask();
    {
        TaskManifestDb manifest(m_path);
        ASSERT_TRUE(manifest.setTask(stored, sampleFiles(stored, 1)));
    }
    // The trigger is created through the raw connection; it aborts the insert of any file named
    // 'boom' with the message "disk full". exec returns an empty string on success.
    ASSERT_EQ(RawDb(m_path).exec("create trigger boom before insert on file when "
                                 "new.file_name='boom' begin select raise(abort, 'disk full'); "
                                 "end;"),
              "");
    const TransferTask task = sampleTask();
    std::vector<TransferFile> files = sampleFiles(task, 3);
    // The third of three rows fails, so the first two rows of this call were already inserted when
    // it aborted.
    files[2].file_name = "boom";
    TaskManifestDb manifest(m_path);
    EXPECT_FALSE(manifest.setTask(task, files));
    EXPECT_EQ(manifest.lastError(), "disk full");
    // Only the earlier task remains and the file table still has its single row: the failed call's
    // task row and first two files were rolled back.
    EXPECT_EQ(rawText("select group_concat(uid) from task"), stored.uid);
    EXPECT_EQ(rawText("select count(*) from file"), "1");
}

// A file size limit makes every write past it fail as a full disk would.
// The rows of one call stay in the page cache until COMMIT writes them.
TEST_F(TaskManifestDbTest, AFailedCommitIsReportedAndLeavesNothing) {
    const TransferTask stored = sampleTask();
    {
        TaskManifestDb manifest(m_path);
        ASSERT_TRUE(manifest.setTask(stored, sampleFiles(stored, 1)));
    }
    const TransferTask task = sampleTask();
    std::vector<TransferFile> files = sampleFiles(task, 1);
    // A 300 KiB uri cannot fit under the 64 KiB limit set below, so writing this row at commit
    // must fail.
    files[0].uri = std::string(300 * 1024, 'u');

    TaskManifestDb manifest(m_path);
    // Opened before the limit is lowered, so only the write inside setTask meets it.
    ASSERT_TRUE(manifest.open());
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process when a write passes RLIMIT_FSIZE; ignoring it turns that
    // into a failed write that setTask can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = manifest.setTask(task, files);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(manifest.lastError().empty());
    // A fresh connection confirms that nothing of the failed call reached the file.
    TaskManifestDb reread(m_path);
    TransferFile file;
    EXPECT_EQ(reread.readFile(files[0].uid, file), 0);
    EXPECT_EQ(rawText("select group_concat(uid) from task"), stored.uid);
}

TEST_F(TaskManifestDbTest, UpdateServerChangesTheTaskRow) {
    const TransferTask task = sampleTask();
    TaskManifestDb manifest(m_path);
    // A task with no files is enough for updateServer, which changes only the task row.
    ASSERT_TRUE(manifest.setTask(task, {}));
    ASSERT_TRUE(manifest.updateServer("192.168.1.9", 4000, "new"));
    TransferTask read;
    ASSERT_EQ(manifest.readTask(read), 1);
    EXPECT_EQ(read.ip, "192.168.1.9");
    EXPECT_EQ(read.port, 4000);
    EXPECT_EQ(read.pwd, "new");
    // Fields that updateServer does not take keep their stored values.
    EXPECT_EQ(read.remote_uid, task.remote_uid);
}

}  // namespace
