/*
 * Tests appendTransferFileFromUrl, which turns one optional URL into a TransferFile and appends it
 * to an ExpTransferFileList under the given task id. The fixture gives each test a fresh data
 * directory, a temporary user folder and a new task id, so the send bookmarks stored per task do
 * not carry over between tests. The cases cover a readable file, a folder, a missing file and URLs
 * that add nothing.
 */
#include "bridge/appendtransferfilefromurl.h"
#include "core/util/fileurl.h"
#include "core/util/idcheck.h"
#include "engine/urlbookmarks.h"
#include "platform/uuid.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class AppendTransferFileTest : public testing::Test {
protected:
    DataDirGuard m_dataDir;
    TempDir m_user;
    // A new random id per test; loadUrlBookmark looks up a bookmark by this id together with the
    // file's uid.
    const std::string m_tid = platform::newUuid();
};

TEST_F(AppendTransferFileTest, FileGetsItsTypeSizeNameAndBookmark) {
    const std::string path = m_user.file("My Photo #1.JPG");
    writeTextFile(path, std::string(1234, 'x'));
    const std::string url = fileurl::fromPath(path);
    ExpTransferFileList list;

    // The fourth argument becomes the file's root and the fifth its share id; std::nullopt leaves
    // that field empty, as the folder test shows with the two swapped.
    appendTransferFileFromUrl(m_tid, list, url, "trip", std::nullopt);

    ASSERT_EQ(list.count(), 1);
    const TransferFile& file = list.p()[0];
    EXPECT_TRUE(isValidId(file.uid));
    EXPECT_EQ(file.tid, m_tid);
    EXPECT_EQ(file.root, "trip");
    EXPECT_EQ(file.uri, url);
    EXPECT_EQ(file.thumb, "");
    EXPECT_EQ(file.file_name, "My Photo #1.JPG");
    // The type is taken from the upper-case ".JPG" extension, so the lookup must not depend on
    // case.
    EXPECT_EQ(file.mime, "image/jpeg");
    EXPECT_EQ(file.total, 1234);
    EXPECT_EQ(file.shareid, "");
    EXPECT_EQ(file.st, TransferFileStatus());
    // The bookmark stored for the new file holds the URL it was made from.
    EXPECT_EQ(loadUrlBookmark(m_tid, file.uid, BookmarkSide::Send), url);
}

TEST_F(AppendTransferFileTest, FolderIsADirectoryWithoutSize) {
    const std::string folder = m_user.file("album.v2");
    fs::create_directories(folder + "/inside");
    ExpTransferFileList list;
    // Folder URLs often end with a slash.
    appendTransferFileFromUrl(m_tid, list, fileurl::fromPath(folder) + "/", std::nullopt,
                              "share-id");
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.p()[0].mime, "inode/directory");
    // A folder gets total 0 rather than the size of its contents, and the trailing slash must not
    // leave an empty file name.
    EXPECT_EQ(list.p()[0].total, 0);
    EXPECT_EQ(list.p()[0].file_name, "album.v2");
    EXPECT_EQ(list.p()[0].root, "");
    EXPECT_EQ(list.p()[0].shareid, "share-id");
}

TEST_F(AppendTransferFileTest, UnreadableFileIsAddedWithoutSizeOrBookmark) {
    ExpTransferFileList list;
    // The file was never written, so no size can be read; the type still comes from the ".pdf"
    // name alone.
    appendTransferFileFromUrl(m_tid, list, fileurl::fromPath(m_user.file("gone.pdf")));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.p()[0].mime, "application/pdf");
    EXPECT_EQ(list.p()[0].total, 0);
    EXPECT_FALSE(loadUrlBookmark(m_tid, list.p()[0].uid, BookmarkSide::Send));
}

TEST_F(AppendTransferFileTest, NothingForNoUrlOrAPhotoLibraryItem) {
    ExpTransferFileList list;
    appendTransferFileFromUrl(m_tid, list, std::nullopt);
    // Neither a non-file scheme nor text that is no URL adds an entry, and neither call is
    // expected to throw.
    appendTransferFileFromUrl(m_tid, list, "media://asset/42");
    appendTransferFileFromUrl(m_tid, list, "not a url");
    EXPECT_EQ(list.count(), 0);
}

TEST_F(AppendTransferFileTest, AppendsBehindWhatTheListHolds) {
    const std::string a = m_user.file("a.txt");
    const std::string b = m_user.file("b.txt");
    writeTextFile(a, "a");
    writeTextFile(b, "bb");
    ExpTransferFileList list;
    appendTransferFileFromUrl(m_tid, list, fileurl::fromPath(a));
    appendTransferFileFromUrl(m_tid, list, fileurl::fromPath(b));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.p()[0].file_name, "a.txt");
    EXPECT_EQ(list.p()[1].file_name, "b.txt");
    EXPECT_NE(list.p()[0].uid, list.p()[1].uid);
}

}  // namespace
