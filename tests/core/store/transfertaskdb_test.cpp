/*
 * Tests TransferTaskDb, a store that keeps each task in its own folder under a root directory. The
 * root is tasks_send or tasks_recv in the data directory, or a root given to the constructor. A
 * task folder holds manifest.db, a JSON "status" file, one status file per file id, a peer_key
 * file and an "unreported" folder of marks. Readable status files take precedence over the counts
 * and statuses kept in the manifest. Tasks can be removed at once, or set aside into another root
 * where a store still reads them until removeSetAside deletes them. Reads return 1, 0 or -1, and
 * failures leave lastErr prefixed with the operation that failed.
 */
#include "core/store/transfertaskdb.h"

#include "core/records/appdatadir.h"
#include "core/store/taskdirfiledb.h"
#include "platform/uuid.h"
#include "tests/core/store/samplerecords.h"
#include "tests/support/datadirguard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Direction = TransferTaskDb::Direction;

// Returns only the permission bits; if stat fails the zeroed struct makes the result 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

class TransferTaskDbTest : public ::testing::Test {
protected:
    DataDirGuard m_guard;
    // Declared after m_guard, so the guard is set up before this store is built and torn down
    // after the store.
    TransferTaskDb m_recv{Direction::Receive};
};

TEST_F(TransferTaskDbTest, StoresLiveInPrivateFoldersOfTheDataDirectory) {
    const TransferTaskDb send(Direction::Send);
    EXPECT_TRUE(send.isSend());
    EXPECT_FALSE(m_recv.isSend());
    EXPECT_EQ(send.rootDir(), appDataDir() + "/tasks_send");
    EXPECT_EQ(m_recv.rootDir(), appDataDir() + "/tasks_recv");
    EXPECT_EQ(TransferTaskDb::tmpRootDir(), appDataDir() + "/tasks_tmp");
    // The static call only names the path; building a store on it (next lines) creates the folder.
    EXPECT_FALSE(fs::exists(TransferTaskDb::tmpRootDir())) << "made by the store that uses it";
    const TransferTaskDb tmp(Direction::Receive, TransferTaskDb::tmpRootDir());
    EXPECT_TRUE(fs::is_directory(tmp.rootDir()));
    EXPECT_EQ(m_recv.taskDir("t"), m_recv.rootDir() + "/t");

    const TransferTask task = sampleTask();
    ASSERT_TRUE(m_recv.newTask(task, sampleFiles(task, 1)));
    // Writing a status file here lets its permissions be checked below.
    ASSERT_TRUE(m_recv.saveTaskStatus(task.uid, {}));
    // The manifest holds the peer's password.
    EXPECT_EQ(modeOf(appDataDir()), 0700u);
    EXPECT_EQ(modeOf(m_recv.rootDir()), 0700u);
    EXPECT_EQ(modeOf(m_recv.taskDir(task.uid)), 0700u);
    EXPECT_TRUE(fs::exists(m_recv.taskDir(task.uid) + "/manifest.db"));
    EXPECT_EQ(modeOf(m_recv.taskDir(task.uid) + "/status"), 0600u);
}

TEST_F(TransferTaskDbTest, TasksRoundTripInEveryStore) {
    struct Case {
        const char* what;
        TransferTaskDb store;
        int32_t listedFromMe;
    };
    const std::vector<Case> cases = {
        {"send", TransferTaskDb(Direction::Send), 1},
        {"receive", TransferTaskDb(Direction::Receive), 0},
        {"offered", TransferTaskDb(Direction::Receive, TransferTaskDb::tmpRootDir()), 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        TransferTask task = sampleTask();
        // The send store lists from_me as 1 and both receive stores list it as 0, whatever the
        // manifest holds.
        task.from_me = 1 - c.listedFromMe;  // the listing trusts the store, not the manifest
        const std::vector<TransferFile> files = sampleFiles(task, 3, {1, -1, 0});
        ASSERT_TRUE(c.store.newTask(task, files)) << c.store.lastErr();

        TransferTask read;
        ASSERT_EQ(c.store.task(task.uid, read), 1);
        TransferTask expected = task;
        // Statuses {1, -1, 0} give three files, one negative and one positive; the zero counts in
        // neither, giving taskCounts(3, 1, 1).
        expected.st = taskCounts(3, 1, 1);  // counted from the manifest
        EXPECT_EQ(read, expected);

        std::vector<TransferFile> readFiles;
        ASSERT_EQ(c.store.files(task.uid, readFiles), 1);
        EXPECT_EQ(readFiles, storedForm(task, files));
        TransferFile one;
        ASSERT_EQ(c.store.file(task.uid, files[2].uid, one), 1);
        EXPECT_EQ(one, storedForm(task, {files[2]})[0]);

        std::vector<TransferTask> listed = {TransferTask{}};
        EXPECT_EQ(c.store.tasks(listed), 1);
        ASSERT_EQ(listed.size(), 2u) << "appended to the list";
        expected.from_me = c.listedFromMe;
        EXPECT_EQ(listed[1], expected);

        // The second argument is the time allowed for the removal; RemoveTask shows that 0 is not
        // enough.
        EXPECT_TRUE(c.store.removeTask(task.uid, 200));
        EXPECT_FALSE(fs::exists(c.store.taskDir(task.uid)));
        // With the folder gone the manifest cannot be opened, so task() reports -1 rather than 0.
        EXPECT_EQ(c.store.task(task.uid, read), -1);
    }
}

TEST_F(TransferTaskDbTest, StatusFilesHaveTheirLayoutAndOverrideTheManifest) {
    const TransferTask task = sampleTask();
    const std::vector<TransferFile> files = sampleFiles(task, 2);
    ASSERT_TRUE(m_recv.newTask(task, files));
    const std::string dir = m_recv.taskDir(task.uid);

    const TransferTaskStatus taskStatus{
        .total = 7, .failed = 1, .remote = true, .successes = 5, .error = "a/b"};
    ASSERT_TRUE(m_recv.saveTaskStatus(task.uid, taskStatus));
    // The writer escapes '/' as "\/", so "a/b" is stored as "a\/b".
    EXPECT_EQ(readTextFile(dir + "/status"),
              R"({ "total": 7, "failed": 1, "remote": true, "successes": 5, "error": "a\/b" })");

    const TransferFileStatus plain = fileStatus(-1, 42);
    ASSERT_TRUE(m_recv.saveFileStatus(task.uid, files[0].uid, plain));
    // With desc empty the "desc" key is left out; the other keys come in the order status, remote,
    // offset, error.
    EXPECT_EQ(readTextFile(dir + "/" + files[0].uid),
              R"({ "status": -1, "remote": false, "offset": 42, "error": "" })");
    const TransferFileStatus described{
        .status = 1, .remote = true, .offset = 5000000000, .error = "e", .desc = "sub/x"};
    ASSERT_TRUE(m_recv.saveFileStatus(task.uid, files[1].uid, described));
    EXPECT_EQ(
        readTextFile(dir + "/" + files[1].uid),
        R"({ "status": 1, "remote": true, "offset": 5000000000, "error": "e", "desc": "sub\/x" })");

    TransferTask read;
    ASSERT_EQ(m_recv.task(task.uid, read), 1);
    // The saved status file replaces the counts computed from the manifest.
    EXPECT_EQ(read.st, taskStatus);
    std::vector<TransferFile> readFiles;
    ASSERT_EQ(m_recv.files(task.uid, readFiles), 1);
    ASSERT_EQ(readFiles.size(), 2u);
    EXPECT_EQ(readFiles[0].st, plain);
    EXPECT_EQ(readFiles[1].st, described);
    TransferFile one;
    ASSERT_EQ(m_recv.file(task.uid, files[1].uid, one), 1);
    EXPECT_EQ(one.st, described);
    TransferFileStatus back;
    // A stale desc shows that reading a file without "desc" clears the field instead of keeping
    // it.
    back.desc = "overwritten";
    ASSERT_TRUE(m_recv.readFileStatus(task.uid, files[0].uid, back));
    EXPECT_EQ(back, plain) << "a missing \"desc\" reads as empty";
}

TEST_F(TransferTaskDbTest, UnusableStatusFilesAreIgnored) {
    const TransferTask task = sampleTask();
    const std::vector<TransferFile> files = sampleFiles(task, 1, {1});
    ASSERT_TRUE(m_recv.newTask(task, files));
    const std::string statusPath = m_recv.taskDir(task.uid) + "/status";
    const std::string fileStatusPath = m_recv.taskDir(task.uid) + "/" + files[0].uid;
    // Covers empty text, invalid JSON, an array and a bare string; each is rejected as a status.
    for (const char* content : {"", "not json", "[1, 2]", "\"text\""}) {
        SCOPED_TRACE(content);
        writeTextFile(statusPath, content);
        writeTextFile(fileStatusPath, content);
        TransferTaskStatus st = taskCounts(99, 0, 0);
        EXPECT_FALSE(m_recv.readTaskStatus(task.uid, st));
        EXPECT_EQ(st.total, 99) << "untouched";
        TransferTask read;
        ASSERT_EQ(m_recv.task(task.uid, read), 1);
        // With the status files unusable, task() falls back to manifest counts: one file with
        // status 1 gives taskCounts(1, 0, 1).
        EXPECT_EQ(read.st, taskCounts(1, 0, 1));
        TransferFile one;
        ASSERT_EQ(m_recv.file(task.uid, files[0].uid, one), 1);
        EXPECT_EQ(one.st, storedForm(task, files)[0].st);
    }

    fs::remove(statusPath);
    // A directory in place of the status file is a read error, and the system's error text is
    // appended.
    fs::create_directory(statusPath);
    TransferTaskStatus st;
    EXPECT_FALSE(m_recv.readTaskStatus(task.uid, st));
    EXPECT_EQ(m_recv.lastErr(), "Read file error. Is a directory");
}

TEST_F(TransferTaskDbTest, MissingTasksAndFiles) {
    const std::string absent = platform::newUuid();
    TransferTask task;
    // A task with no folder fails to open its manifest, so the read returns -1 with SQLite's
    // message after the operation prefix.
    EXPECT_EQ(m_recv.task(absent, task), -1);
    EXPECT_EQ(m_recv.lastErr(), "Read task failed. unable to open database file");
    std::vector<TransferFile> files;
    EXPECT_EQ(m_recv.files(absent, files), -1);
    EXPECT_EQ(m_recv.lastErr(), "Read task files failed. unable to open database file");

    TransferFile file;
    // file() of a task that does not exist returns 0 and does not overwrite lastErr, which still
    // holds the files() message.
    EXPECT_EQ(m_recv.file(absent, platform::newUuid(), file), 0);
    EXPECT_EQ(m_recv.lastErr(), "Read task files failed. unable to open database file")
        << "no task is not an error";
    // None of the reads above created a folder for the absent id.
    EXPECT_FALSE(fs::exists(m_recv.taskDir(absent)));

    const TransferTask stored = sampleTask();
    ASSERT_TRUE(m_recv.newTask(stored, sampleFiles(stored, 1)));
    // A missing file inside an existing task is -1, and the message has an empty detail after the
    // prefix.
    EXPECT_EQ(m_recv.file(stored.uid, platform::newUuid(), file), -1);
    EXPECT_EQ(m_recv.lastErr(), "Read task file failed. ");

    // A task folder without a manifest inside the store reads as no task.
    const std::string empty = platform::newUuid();
    fs::create_directory(m_recv.taskDir(empty));
    // Contrast with the absent id above, which has no folder at all and gives -1.
    EXPECT_EQ(m_recv.task(empty, task), 0);
}

TEST_F(TransferTaskDbTest, ListingSkipsWhatIsNotATask) {
    const TransferTask task = sampleTask();
    ASSERT_TRUE(m_recv.newTask(task, {}));
    const std::string noManifest = platform::newUuid();
    // Three kinds of entry must be skipped: a folder with no manifest, a folder whose name is not
    // an id even though its manifest is valid, and a plain file in the root.
    fs::create_directory(m_recv.taskDir(noManifest));
    fs::create_directory(m_recv.taskDir("not-an-id"));
    ASSERT_TRUE(fs::copy_file(m_recv.taskDir(task.uid) + "/manifest.db",
                              m_recv.taskDir("not-an-id") + "/manifest.db"));
    writeTextFile(m_recv.rootDir() + "/stray-file", "x");

    std::vector<TransferTask> listed;
    EXPECT_EQ(m_recv.tasks(listed), 1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].uid, task.uid);
    EXPECT_FALSE(fs::exists(m_recv.taskDir(noManifest) + "/manifest.db")) << "nothing created";

    // A regular file in the path means this store's root can never be made.
    writeTextFile(m_guard.root().file("blocked"), "a file, not a folder");
    TransferTaskDb unusable(Direction::Send, m_guard.root().file("blocked/by/file"));
    // Still returns 1 and appends nothing, so listed keeps its single earlier task.
    EXPECT_EQ(unusable.tasks(listed), 1);
    EXPECT_EQ(listed.size(), 1u);
}

TEST_F(TransferTaskDbTest, RemoveTask) {
    // Removing an id that was never stored succeeds, since there is nothing to remove.
    EXPECT_TRUE(m_recv.removeTask(platform::newUuid(), 200)) << "nothing to remove";
    const TransferTask task = sampleTask();
    ASSERT_TRUE(m_recv.newTask(task, sampleFiles(task, 1)));
    // With no time allowed the removal fails and the folder stays in place.
    EXPECT_FALSE(m_recv.removeTask(task.uid, 0)) << "no time to try";
    EXPECT_EQ(m_recv.lastErr().rfind("Remove task failed. ", 0), 0u);
    EXPECT_TRUE(fs::exists(m_recv.taskDir(task.uid)));
    EXPECT_TRUE(m_recv.removeTask(task.uid, 200));
    EXPECT_FALSE(fs::exists(m_recv.taskDir(task.uid)));
    // Removing a task deletes its folder, not the store's root.
    EXPECT_TRUE(fs::is_directory(m_recv.rootDir()));
}

// A deletion in two steps: the task leaves the store in one step, whole, to
// a folder where a store still reads it; it goes from there later. Nothing
// but a task set aside is ever deleted by the second step.
TEST_F(TransferTaskDbTest, ATaskSetAsideIsOutOfTheStoreButStillReadsUntilItGoes) {
    const TransferTask task = sampleTask();
    ASSERT_TRUE(m_recv.newTask(task, sampleFiles(task, 2)));
    // After this the store no longer has or lists the task, but setAsideTaskIds names it and
    // setAsideStore returns a store that reads it.
    ASSERT_TRUE(m_recv.setAsideTask(task.uid)) << m_recv.lastErr();
    EXPECT_FALSE(m_recv.hasTask(task.uid));
    std::vector<TransferTask> listed;
    m_recv.tasks(listed);
    EXPECT_TRUE(listed.empty()) << "no listing sees it";
    EXPECT_EQ(m_recv.setAsideTaskIds(), std::vector<std::string>{task.uid});
    TransferTaskDb aside = m_recv.setAsideStore();
    std::vector<TransferFile> files;
    EXPECT_EQ(aside.files(task.uid, files), 1);
    EXPECT_EQ(files.size(), 2u);

    // The same id stored again cannot be set aside before the first is gone.
    ASSERT_TRUE(m_recv.newTask(task, sampleFiles(task, 1)));
    // Refused while the earlier copy with the same id is still set aside, and the live task stays
    // in place.
    EXPECT_FALSE(m_recv.setAsideTask(task.uid));
    EXPECT_EQ(m_recv.lastErr().rfind("Remove task failed. An earlier deletion", 0), 0u)
        << m_recv.lastErr();
    EXPECT_TRUE(m_recv.hasTask(task.uid)) << "left as it was";

    // Only ids of folders are listed, and only ids are deleted; the rest of
    // the folder is what deletions cut short left, and goes at once.
    const std::string link = aside.rootDir() + "/" + platform::newUuid();
    // A symlink to the live task folder, named like an id, is placed in the set-aside root; it is
    // not listed and must not lead deletion into the live task.
    fs::create_directory_symlink(m_recv.taskDir(task.uid), link);
    const std::string file = aside.rootDir() + "/" + platform::newUuid();
    writeTextFile(file, "a file");
    const std::string cut = aside.rootDir() + "/" + platform::newUuid() + ".gone";
    // writeTextFile creates the ".gone" folder that holds this file, imitating a deletion that
    // stopped partway.
    writeTextFile(cut + "/manifest.db", "half a record");
    EXPECT_EQ(m_recv.setAsideTaskIds(), std::vector<std::string>{task.uid});
    // Each name is refused, including "..", which would name the parent of the set-aside root.
    for (const std::string& refused :
         {std::string(), std::string(".."), std::string("not-an-id")}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(m_recv.removeSetAside(refused, 200));
    }
    // Leftovers are removed: the link itself, the stray file and the ".gone" folder. The id folder
    // that was set aside is kept.
    EXPECT_TRUE(m_recv.removeSetAsideLeftovers(200));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_TRUE(m_recv.hasTask(task.uid)) << "a link is deleted, not where it leads";
    EXPECT_EQ(m_recv.setAsideTaskIds(), std::vector<std::string>{task.uid});
    EXPECT_TRUE(m_recv.removeSetAside(task.uid, 200)) << m_recv.lastErr();
    EXPECT_TRUE(m_recv.setAsideTaskIds().empty());
    // Once the earlier copy is gone, the re-stored task can be set aside.
    EXPECT_TRUE(m_recv.setAsideTask(task.uid)) << m_recv.lastErr();
    EXPECT_EQ(m_recv.setAsideTaskIds(), std::vector<std::string>{task.uid});
}

// A task that is not stored has nothing to set aside.
TEST_F(TransferTaskDbTest, SettingAsideATaskThatIsNotStored) {
    // An unknown but well-formed id succeeds with nothing moved; malformed or empty ids fail.
    EXPECT_TRUE(m_recv.setAsideTask(platform::newUuid())) << "nothing to set aside";
    EXPECT_TRUE(m_recv.setAsideTaskIds().empty());
    EXPECT_FALSE(m_recv.setAsideTask("not-an-id"));
    EXPECT_FALSE(m_recv.setAsideTask(""));
}

// Setting a task aside makes nothing new on the disk once the store has
// its folder for them: a disk filled up by a download still lets its task be
// deleted. Run in a child with a mount namespace of its own, on a small file
// system whose inodes are then used up.
TEST(TransferTaskDbFullDisk, ATaskIsSetAsideOnAFullFileSystem) {
    // mount needs root, so the test skips for any other user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a file system of the test's own needs root";
    }
    const DataDirGuard guard;
    const std::string mountPoint = guard.root().file("small");
    fs::create_directories(mountPoint);
    // The namespace, the mount and the full file system stay inside the child, which reports
    // through its exit code. _exit skips the atexit handlers and stdio buffers copied from the
    // parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 2: no namespace or file system here; 3: not full; 4: not set aside.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m,nr_inodes=64") != 0) {
            ::_exit(2);
        }
        TransferTaskDb store(Direction::Receive, mountPoint + "/tasks_recv");
        const TransferTask task = sampleTask();
        const std::vector<TransferFile> files = sampleFiles(task, 2);
        DirTaskEntry entry;
        entry.subpath = "entry.bin";
        // prepareSetAside is called while there is still room, so its folder exists before the
        // disk fills. The TaskDirFileDb entry puts a second database in the task folder that must
        // move with it.
        if (!store.newTask(task, files) || !store.prepareSetAside() ||
            !TaskDirFileDb(taskDirFileDbPath(store, task.uid, files[0].uid)).addEntries({entry})) {
            ::_exit(2);
        }
        // Empty files are created until open fails, which uses up the remaining inodes.
        for (int i = 0;; ++i) {
            const int fd = ::open((mountPoint + "/filler" + std::to_string(i)).c_str(),
                                  O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0) {
                break;
            }
            ::close(fd);
        }
        // Confirms the file system is really full: a new directory must fail with ENOSPC,
        // otherwise the child exits with code 3.
        if (::mkdir((mountPoint + "/one-more").c_str(), 0700) == 0 || errno != ENOSPC) {
            ::_exit(3);
        }
        if (!store.setAsideTask(task.uid) || store.hasTask(task.uid)) {
            ::_exit(4);
        }
        // And what was set aside reads, to find the task's files by.
        TransferTaskDb aside = store.setAsideStore();
        std::vector<TransferFile> read;
        int entries = 0;
        // The folder database is opened from its set-aside location, so the single entry shows it
        // moved whole.
        TaskDirFileDb folder(taskDirFileDbPath(aside, task.uid, files[0].uid),
                             StoreAccess::Snapshot);
        if (aside.files(task.uid, read) != 1 || read.size() != 2 ||
            !folder.forEachFile([&](const DirTaskEntry&) { ++entries; }) || entries != 1) {
            ::_exit(5);
        }
        ::_exit(store.removeSetAside(task.uid, 200) ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 2 means the environment lacks namespaces or tmpfs, so the test skips instead of
    // failing.
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "no mount namespace or small file system here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the file system did not fill up; 4: not set aside; "
                                         "5: what was set aside does not read; 6: not deleted";
}

TEST_F(TransferTaskDbTest, StatusOfARemovedTaskIsNotWritten) {
    const std::string gone = platform::newUuid();
    // Saving status for a missing task fails with the system's "No such file or directory" and
    // does not create the folder.
    EXPECT_FALSE(m_recv.saveTaskStatus(gone, {}));
    EXPECT_EQ(m_recv.lastErr().rfind("Write task status failed. Write file error. ", 0), 0u);
    EXPECT_NE(m_recv.lastErr().find("No such file or directory"), std::string::npos);
    EXPECT_FALSE(m_recv.saveFileStatus(gone, platform::newUuid(), {}));
    EXPECT_EQ(m_recv.lastErr().rfind("Write file status failed. Write file error. ", 0), 0u);
    EXPECT_FALSE(fs::exists(m_recv.taskDir(gone)));
}

TEST_F(TransferTaskDbTest, FailedNewTaskRemovesOnlyAFolderItMade) {
    const TransferTask task = sampleTask();
    std::vector<TransferFile> files = sampleFiles(task, 2);
    files[1].uid = files[0].uid;
    // The duplicate comes from the manifest and gets the "Create task failed." prefix; the folder
    // newTask made for it is removed.
    EXPECT_FALSE(m_recv.newTask(task, files));
    EXPECT_EQ(m_recv.lastErr(), "Create task failed. Duplicate file ID.");
    EXPECT_FALSE(fs::exists(m_recv.taskDir(task.uid)));

    // The folder was there before: it and what it holds stay.
    writeTextFile(m_recv.taskDir(task.uid) + "/keep", "mine");
    // Fails again, but the folder existed beforehand, so it and its file are kept.
    EXPECT_FALSE(m_recv.newTask(task, files));
    EXPECT_EQ(readTextFile(m_recv.taskDir(task.uid) + "/keep"), "mine");

    struct Case {
        const char* what;
        std::string tid;
        std::string fid;
        std::string error;
    };
    // These ids are rejected by the store itself, without the create prefix. A file id of "status"
    // would name the same path as the task's status file.
    const Case cases[] = {
        {"empty task id", "", platform::newUuid(), "Invalid Task ID."},
        {"empty file id", platform::newUuid(), "", "Invalid File ID."},
        {"malformed file id", platform::newUuid(), "status", "Invalid File ID."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransferTask bad = sampleTask();
        bad.uid = c.tid;
        std::vector<TransferFile> badFiles = sampleFiles(bad, 1);
        badFiles[0].uid = c.fid;
        EXPECT_FALSE(m_recv.newTask(bad, badFiles));
        EXPECT_EQ(m_recv.lastErr(), c.error);
        // taskDir("") would name the root itself, so the folder check is skipped for the empty
        // task id.
        if (!c.tid.empty()) {
            EXPECT_FALSE(fs::exists(m_recv.taskDir(c.tid)));
        }
    }
}

TEST_F(TransferTaskDbTest, UpdateTaskServer) {
    const TransferTask task = sampleTask();
    ASSERT_TRUE(m_recv.newTask(task, {}));
    ASSERT_TRUE(m_recv.updateTaskServer(task.uid, "192.168.0.3", 3000, "pw"));
    TransferTask read;
    ASSERT_EQ(m_recv.task(task.uid, read), 1);
    EXPECT_EQ(read.ip, "192.168.0.3");
    EXPECT_EQ(read.port, 3000);
    EXPECT_EQ(read.pwd, "pw");
}

// The key of a task's peer is kept beside its status, private to the user;
// a task that has none reads as an empty key.
TEST_F(TransferTaskDbTest, PeerKeyIsKeptWithTheTask) {
    const TransferTask task = sampleTask();
    ASSERT_TRUE(m_recv.newTask(task, {}));
    // Preset so the test shows a missing key clears the output and still returns true.
    std::string pin = "left over";
    ASSERT_TRUE(m_recv.readPeerKey(task.uid, pin));
    EXPECT_EQ(pin, "");
    ASSERT_TRUE(m_recv.savePeerKey(task.uid, "sha256//AbC+/="));
    ASSERT_TRUE(m_recv.readPeerKey(task.uid, pin));
    EXPECT_EQ(pin, "sha256//AbC+/=");
    // The key file is readable and writable by its owner only.
    EXPECT_EQ(fs::status(m_recv.taskDir(task.uid) + "/peer_key").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    fs::remove(m_recv.taskDir(task.uid) + "/peer_key");
    // A directory in place of the key means the key is there but cannot be read, which fails
    // instead of reading as empty.
    fs::create_directory(m_recv.taskDir(task.uid) + "/peer_key");
    EXPECT_FALSE(m_recv.readPeerKey(task.uid, pin)) << "a key that is there but cannot be read";
}

// Final statuses the peer has not acknowledged are marked beside the task;
// a task from before the marks, without their folder, has none.
TEST_F(TransferTaskDbTest, UnreportedFilesAreKeptWithTheTask) {
    const TransferTask task = sampleTask();
    const std::vector<TransferFile> files = sampleFiles(task, 3);
    ASSERT_TRUE(m_recv.newTask(task, files));
    std::vector<std::string> marked{"left over"};
    // A task with no unreported folder gives true and clears the list.
    ASSERT_TRUE(m_recv.unreportedFiles(task.uid, marked));
    EXPECT_TRUE(marked.empty());

    ASSERT_TRUE(m_recv.markUnreported(task.uid, files[0].uid));
    ASSERT_TRUE(m_recv.markUnreported(task.uid, files[2].uid));
    // Marking again succeeds; the mark is not stored twice.
    ASSERT_TRUE(m_recv.markUnreported(task.uid, files[0].uid)) << "marked twice";
    ASSERT_TRUE(m_recv.unreportedFiles(task.uid, marked));
    // Sorted because the test does not rely on the order unreportedFiles returns.
    std::sort(marked.begin(), marked.end());
    std::vector<std::string> expected{files[0].uid, files[2].uid};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(modeOf(m_recv.taskDir(task.uid) + "/unreported"), 0700u);
    EXPECT_EQ(modeOf(m_recv.taskDir(task.uid) + "/unreported/" + files[0].uid), 0600u);

    // The marks change nothing of what is read back.
    std::vector<TransferTask> listed;
    m_recv.tasks(listed);
    ASSERT_EQ(listed.size(), 1u);
    std::vector<TransferFile> read;
    ASSERT_EQ(m_recv.files(task.uid, read), 1);
    EXPECT_EQ(read.size(), 3u);

    ASSERT_TRUE(m_recv.clearUnreported(task.uid, files[0].uid));
    // Clearing a mark that was never set succeeds.
    ASSERT_TRUE(m_recv.clearUnreported(task.uid, files[1].uid)) << "never marked";
    ASSERT_TRUE(m_recv.unreportedFiles(task.uid, marked));
    EXPECT_EQ(marked, std::vector<std::string>{files[2].uid});

    // A late mark of a removed task does not bring its folder back.
    ASSERT_TRUE(m_recv.removeTask(task.uid, 200));
    // The mark fails with the operation prefix, and the task folder is not recreated.
    EXPECT_FALSE(m_recv.markUnreported(task.uid, files[0].uid));
    EXPECT_EQ(m_recv.lastErr().rfind("Mark unreported status failed. ", 0), 0u);
    EXPECT_FALSE(fs::exists(m_recv.taskDir(task.uid)));
    ASSERT_TRUE(m_recv.unreportedFiles(task.uid, marked));
    EXPECT_TRUE(marked.empty());
}

TEST_F(TransferTaskDbTest, UpdateFilePlaceChangesOnlyThatFile) {
    const TransferTask task = sampleTask();
    const std::vector<TransferFile> files = sampleFiles(task, 2);
    ASSERT_TRUE(m_recv.newTask(task, files));
    ASSERT_TRUE(m_recv.updateFilePlace(task.uid, files[1].uid, "/save/b (1).txt", "b (1).txt"))
        << m_recv.lastErr();

    std::vector<TransferFile> read;
    ASSERT_EQ(m_recv.files(task.uid, read), 1);
    ASSERT_EQ(read.size(), 2u);
    for (const TransferFile& file : read) {
        // Matched by uid so the check does not depend on the order files() returns.
        const TransferFile& stored = file.uid == files[0].uid ? files[0] : files[1];
        if (file.uid == files[1].uid) {
            EXPECT_EQ(file.save_path, "/save/b (1).txt");
            EXPECT_EQ(file.file_name, "b (1).txt");
        } else {
            EXPECT_EQ(file.save_path, stored.save_path);
            EXPECT_EQ(file.file_name, stored.file_name);
        }
    }

    // Unknown file id fails; below, an unknown task fails without creating a folder.
    EXPECT_FALSE(m_recv.updateFilePlace(task.uid, platform::newUuid(), "/x", "x"))
        << "no such file";
    const std::string missing = platform::newUuid();
    EXPECT_FALSE(m_recv.updateFilePlace(missing, files[0].uid, "/x", "x")) << "no such task";
    EXPECT_FALSE(fs::exists(m_recv.taskDir(missing))) << "nothing is created for it";
}

// A status file is replaced while another thread reads it: every read sees
// one whole version, never an empty or cut file.
TEST_F(TransferTaskDbTest, ReadersNeverSeeHalfAStatusFile) {
    const TransferTask task = sampleTask();
    const std::vector<TransferFile> files = sampleFiles(task, 1);
    ASSERT_TRUE(m_recv.newTask(task, files));
    const std::string tid = task.uid;
    const std::string fid = files[0].uid;
    // Versions of 64 KiB and 96 KiB take many bytes to write, so a torn read would show up as a
    // parse failure or a status matching neither version.
    const TransferFileStatus versions[] = {
        fileStatus(0, 1, "", std::string(64 * 1024, 'a')),
        fileStatus(0, 2, "", std::string(96 * 1024, 'b')),
    };
    ASSERT_TRUE(m_recv.saveFileStatus(tid, fid, versions[0]));

    std::atomic<bool> writing{true};
    // The latch holds both threads until both stores exist, so reading overlaps writing from the
    // start.
    std::latch started(2);
    std::thread writer([&] {
        TransferTaskDb store(Direction::Receive);
        started.arrive_and_wait();
        // 300 writes alternate the two versions, so each write replaces a file of a different
        // size.
        for (int i = 0; i < 300; ++i) {
            EXPECT_TRUE(store.saveFileStatus(tid, fid, versions[i % 2])) << store.lastErr();
        }
        // Cleared only after the last write; the do-while still makes the reader read at least
        // once.
        writing = false;
    });
    TransferTaskDb store(Direction::Receive);
    started.arrive_and_wait();
    int reads = 0;
    int torn = 0;
    do {
        TransferFileStatus st;
        // A failed read or a status equal to neither version counts as torn.
        if (!store.readFileStatus(tid, fid, st) || (st != versions[0] && st != versions[1])) {
            ++torn;
        }
        ++reads;
    } while (writing);
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

}  // namespace
