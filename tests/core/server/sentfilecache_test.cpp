/*
 * Tests the cache that gives the sent-file records of a TransferTaskDb kept in a temporary
 * directory. The fixture stores one task holding one file under the fixed ids m_tid and m_fid, and
 * readName turns the cache's result into a name or a marker. The tests check that a read leaves
 * out the stored status, that a change to the manifest shows in the very next read whether it goes
 * through the store or straight to disk, and that unknown or malformed ids are not found.
 */
#include "core/server/sentfilecache.h"
#include "platform/uuid.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads of sent files go through the cache; whatever changes a manifest
// must show in the next read.
class SentFileCacheTest : public testing::Test {
protected:
    SentFileCacheTest() { storeTask(); }

    void storeTask() {
        m_task = TransferTask("10.0.0.9", 20170, platform::newUuid(), "Peer", "win");
        // The generated uid is replaced by m_tid, so storeTask can run again after a removal and
        // bring back the very same task and file ids.
        m_task.uid = m_tid;
        TransferFile file(m_tid, "", "file:///shared/a.txt", "", "a.txt", "text/plain", 5);
        file.uid = m_fid;
        ASSERT_TRUE(m_store.newTask(m_task, {file})) << m_store.lastErr();
    }

    // The file name the cache gives, "(none)" for no task, "(failed)".
    std::string readName() {
        TransferFile file;
        const int found = m_cache.file(m_store, m_tid, m_fid, file);
        // Result 1 means found, 0 means no such task, and anything else means failed.
        return found == 1 ? file.file_name : found == 0 ? "(none)" : "(failed)";
    }

    TempDir m_dir;
    TransferTaskDb m_store{TransferTaskDb::Direction::Send, m_dir.str()};
    SentFileCache m_cache;
    std::string m_tid = platform::newUuid();
    std::string m_fid = platform::newUuid();
    TransferTask m_task;
};

TEST_F(SentFileCacheTest, ReadsTheStoredRecordWithoutItsStatus) {
    TransferFileStatus running;
    running.offset = 3;
    ASSERT_TRUE(m_store.saveFileStatus(m_tid, m_fid, running));
    for (int read = 0; read < 2; ++read) {
        TransferFile file;
        ASSERT_EQ(m_cache.file(m_store, m_tid, m_fid, file), 1);
        EXPECT_EQ(file.file_name, "a.txt");
        EXPECT_EQ(file.uri, "file:///shared/a.txt");
        EXPECT_EQ(file.total, 5);
        // The offset saved as 3 reads as 0 on the first read and on the repeated one alike.
        EXPECT_EQ(file.st.offset, 0) << "read " << read;
    }
}

TEST_F(SentFileCacheTest, ChangesOfTheManifestShowInTheNextRead) {
    ASSERT_EQ(readName(), "a.txt");
    ASSERT_TRUE(m_store.updateFilePlace(m_tid, m_fid, "/elsewhere", "b.txt")) << m_store.lastErr();
    EXPECT_EQ(readName(), "b.txt");

    ASSERT_TRUE(m_store.removeTask(m_tid, 1000));
    EXPECT_EQ(readName(), "(none)");
    storeTask();
    EXPECT_EQ(readName(), "a.txt");
}

TEST_F(SentFileCacheTest, AManifestRemovedBehindTheStoresBackIsNotServed) {
    ASSERT_EQ(readName(), "a.txt");
    std::error_code ignored;
    // This deletes the task's directory on disk without going through the store.
    std::filesystem::remove_all(m_store.taskDir(m_tid), ignored);
    EXPECT_EQ(readName(), "(none)");
}

TEST_F(SentFileCacheTest, UnknownFilesAndBadIdsAreNotFound) {
    TransferFile file;
    EXPECT_NE(m_cache.file(m_store, m_tid, platform::newUuid(), file), 1);
    // An id with a path prefix must not resolve to the real task, and the good ids still read
    // afterwards.
    EXPECT_NE(m_cache.file(m_store, "../" + m_tid, m_fid, file), 1);
    EXPECT_EQ(readName(), "a.txt");
}

}  // namespace
