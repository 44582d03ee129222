/*
 * Tests the transfer-task and share stores through the interface layer. ExpStoresTest closes the
 * shared-files connection before and after each test, because that connection lives for the
 * process while DataDirGuard gives each test its own data directory. The task-store tests take one
 * task through files, per-file and per-task status, a server change, listing and removal of its
 * folder. They also check where each kind of store keeps its root and that ids naming a folder
 * outside it are refused. The share-store tests cover the enable switch, ordering by name,
 * replacing a share by uid, and removing local data whether or not a row exists.
 */
#include "bridge/expsharefilesdb.h"
#include "bridge/exptransfertaskdb.h"
#include "core/records/appdatadir.h"
#include "core/store/sharefilesdb.h"
#include "core/util/fileurl.h"
#include "engine/sharelocaldata.h"
#include "engine/urlbookmarks.h"
#include "platform/uuid.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ExpStoresTest : public testing::Test {
protected:
    // The shared-files connection lives for the process; each test has a
    // data directory of its own.
    void SetUp() override { ShareFilesDb::close(); }
    void TearDown() override { ShareFilesDb::close(); }

    // As a member, the guard holds the data directory for the whole test, between SetUp and
    // TearDown.
    DataDirGuard m_dataDir;
};

// The dereference assumes creation from these address values succeeds; the port is read back later
// to check the stored task.
ExpTransferTask sentTask() {
    return *ExpTransferTask::createWithIp("127.0.0.1", 20170, platform::newUuid(), "Peer", "win");
}

TEST_F(ExpStoresTest, TaskStoreKeepsTasksFilesAndStatuses) {
    ExpTransferTaskDb store(ExpTransferTaskDb::Direction::Send);
    EXPECT_TRUE(store.isSend());
    const ExpTransferTask task = sentTask();
    ExpTransferFileList files;
    // One plain file and one folder, so reading back must return a mixed list of two.
    files.add(*ExpTransferFile::createWithTid(task.uid(), "", "file:///a.txt", "", "a.txt",
                                              "text/plain", 5));
    files.add(*ExpTransferFile::createWithTid(task.uid(), "", "file:///b", "", "b",
                                              "inode/directory", 0));
    ASSERT_TRUE(store.newTask(task, files)) << store.lastErr();

    ExpTransferTask read;
    // A return of 1 means found; the bad-id test shows -1 for a refused id.
    EXPECT_EQ(store.taskByTaskId(task.uid(), read), 1);
    EXPECT_EQ(read.uid(), task.uid());
    EXPECT_EQ(read.port(), 20170);

    ExpTransferFileStatus fileStatus;
    fileStatus.setStatus(1);
    fileStatus.setOffset(5);
    const std::string fid = files.get(0)->uid();
    // Status is kept per file id within the task. The read-back is compared as the whole
    // underlying record through p().
    ASSERT_TRUE(store.saveFileStatusByTaskId(task.uid(), fid, fileStatus));
    ExpTransferFileStatus readStatus;
    ASSERT_TRUE(store.fileStatusByTaskId(task.uid(), fid, readStatus));
    EXPECT_EQ(readStatus.p(), fileStatus.p());

    ExpTransferFile file;
    EXPECT_EQ(store.fileByTaskId(task.uid(), fid, file), 1);
    EXPECT_EQ(file.fileName(), "a.txt");
    // The file read back carries the saved status, so file and status are joined on the file id.
    EXPECT_EQ(file.st()->status(), 1);

    ExpTransferFileList readFiles;
    // The return code is 1 for success, while the list holds both files.
    EXPECT_EQ(store.filesByTaskId(task.uid(), readFiles), 1);
    EXPECT_EQ(readFiles.count(), 2);

    ExpTransferTaskStatus counters;
    counters.setTotal(2);
    counters.setSuccesses(1);
    ASSERT_TRUE(store.saveTaskStatusByTaskId(task.uid(), counters));
    ExpTransferTaskStatus readCounters;
    ASSERT_TRUE(store.taskStatusByTaskId(task.uid(), readCounters));
    EXPECT_EQ(readCounters.p(), counters.p());

    // The server change rewrites ip, port and password together; reading the task again confirms
    // all three.
    ASSERT_TRUE(store.updateTaskServerByTaskId(task.uid(), "127.0.0.2", 9, "secret"));
    ASSERT_EQ(store.taskByTaskId(task.uid(), read), 1);
    EXPECT_EQ(read.ip(), "127.0.0.2");
    EXPECT_EQ(read.port(), 9);
    EXPECT_EQ(read.pwd(), "secret");

    ExpTransferTaskList all;
    EXPECT_TRUE(store.tasks(all));
    ASSERT_EQ(all.count(), 1);
    EXPECT_EQ(all.get(0)->uid(), task.uid());

    // A send store keeps each task in a folder named by its id under tasks_send. Removing the task
    // deletes that folder.
    EXPECT_EQ(store.taskDirByTaskId(task.uid()), appDataDir() + "/tasks_send/" + task.uid());
    EXPECT_TRUE(fs::is_directory(store.taskDirByTaskId(task.uid())));
    EXPECT_TRUE(store.removeTaskByTaskId(task.uid()));
    EXPECT_FALSE(fs::exists(store.taskDirByTaskId(task.uid())));
}

TEST_F(ExpStoresTest, StoresOfEachKindLiveWhereTheyShould) {
    // The temporary store for incoming offers is a receive store rooted at tasks_tmp, and making
    // it creates that folder.
    EXPECT_TRUE(ExpTransferTaskDb::tmpDbPath().ends_with("/tasks_tmp"));
    ExpTransferTaskDb offers = ExpTransferTaskDb::tmpDb();
    EXPECT_FALSE(offers.isSend());
    EXPECT_EQ(offers.p().rootDir(), ExpTransferTaskDb::tmpDbPath());
    EXPECT_TRUE(fs::is_directory(ExpTransferTaskDb::tmpDbPath()));

    TempDir elsewhere;
    // A store given its own root creates that folder even outside the data directory.
    ExpTransferTaskDb custom(ExpTransferTaskDb::Direction::Receive, elsewhere.file("store"));
    EXPECT_TRUE(fs::is_directory(elsewhere.file("store")));
    ExpTransferTaskDb received(ExpTransferTaskDb::Direction::Receive);
    // Without a root, a receive store uses tasks_recv in the app data directory.
    EXPECT_EQ(received.p().rootDir(), appDataDir() + "/tasks_recv");
}

TEST_F(ExpStoresTest, TaskStoreRefusesIdsThatAreNoIds) {
    ExpTransferTaskDb store(ExpTransferTaskDb::Direction::Receive);
    ExpTransferTask task = sentTask();
    // With an empty id, newTask fails and sets this message.
    task.setUid("");
    EXPECT_FALSE(store.newTask(task, ExpTransferFileList()));
    EXPECT_EQ(store.lastErr(), "Invalid Task ID.");
    // Each of these is empty or would name a folder other than a task's own. The folder comes back
    // as "", a read returns -1 and a removal returns false.
    for (const std::string tid : {"", "..", "../tasks_send", "a/b"}) {
        EXPECT_EQ(store.taskDirByTaskId(tid), "") << tid;
        ExpTransferTask read;
        EXPECT_EQ(store.taskByTaskId(tid, read), -1) << tid;
        EXPECT_FALSE(store.removeTaskByTaskId(tid)) << tid;
    }
    // Refused ids never remove the store's own root.
    EXPECT_TRUE(fs::is_directory(appDataDir() + "/tasks_recv"));
}

TEST_F(ExpStoresTest, ShareStoreKeepsSharesAndTheSwitch) {
    // The switch starts off in a fresh data directory.
    EXPECT_FALSE(ExpShareFilesDb::enabled());
    ExpShareFilesDb::setEnable(true);
    EXPECT_TRUE(ExpShareFilesDb::enabled());
    ExpShareFilesDb::setEnable(false);
    EXPECT_FALSE(ExpShareFilesDb::enabled());

    const ExpShareFile file(ShareFile("zeta.txt", "file:///s/zeta.txt", "text/plain", "", false));
    const ExpShareFile folder(ShareFile("alpha", "file:///s/alpha", "inode/directory", "", true));
    const ExpShareFile other(ShareFile("beta.txt", "file:///s/beta.txt", "text/plain", "", false));
    for (const ExpShareFile* share : {&file, &folder, &other}) {
        ExpShareFilesDb::addFile(*share);
    }
    std::vector<std::string> names;
    for (const ExpShareFile& share : ExpShareFilesDb::files()) {
        names.push_back(share.name());
    }
    // files() lists shares sorted by name, not in the order they were added.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta.txt", "zeta.txt"}));

    const std::optional<ExpShareFile> found = ExpShareFilesDb::fileByUid(file.uid());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->p(), file.p());
    EXPECT_FALSE(ExpShareFilesDb::fileByUid(platform::newUuid()));
    EXPECT_TRUE(ExpShareFilesDb::isFileUriExists("file:///s/zeta.txt"));
    // The uri check is an exact match, so a prefix of a stored uri does not count.
    EXPECT_FALSE(ExpShareFilesDb::isFileUriExists("file:///s/zeta"));

    ExpShareFile renamed = file;
    renamed.setName("renamed.txt");
    // Adding a share whose uid already exists replaces its row: the name changes and the count
    // stays at 3.
    ExpShareFilesDb::addFile(renamed);
    EXPECT_EQ(ExpShareFilesDb::fileByUid(file.uid())->name(), "renamed.txt");
    EXPECT_EQ(ExpShareFilesDb::files().size(), 3U);
}

TEST_F(ExpStoresTest, RemovingAShareRemovesItsLocalDataEvenWithoutARow) {
    TempDir user;
    const std::string shared = user.file("doc.txt");
    writeTextFile(shared, "x");
    // Both shares come from the same file. Only the first gets a row, yet createWithUrl alone
    // already gives each a local folder and a bookmark.
    const auto stored = ExpShareFile::createWithUrl(fileurl::fromPath(shared));
    ExpShareFilesDb::addFile(*stored);
    const auto unstored = ExpShareFile::createWithUrl(fileurl::fromPath(shared));
    for (const auto& share : {stored, unstored}) {
        ASSERT_TRUE(fs::is_directory(*shareFilesDir(share->uid())));
        ASSERT_TRUE(share->bookmarkUrl());
    }

    // removeByUid deletes the local folder and bookmark even for the share that has no row.
    ExpShareFilesDb::removeByUid(stored->uid());
    ExpShareFilesDb::removeByUid(unstored->uid());

    for (const auto& share : {stored, unstored}) {
        EXPECT_FALSE(fs::exists(*shareFilesDir(share->uid())));
        EXPECT_FALSE(share->bookmarkUrl());
        EXPECT_FALSE(ExpShareFilesDb::fileByUid(share->uid()));
    }
    // The user's own file stays.
    EXPECT_EQ(readTextFile(shared), "x");
}

}  // namespace
