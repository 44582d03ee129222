/*
 * Tests that turning a URL into a share sets up its local data, and that removing a share takes
 * that data away again. Each share gets a folder at share_files/<uid> under a fresh data
 * directory. An image gets a thumbnail in that folder, scaled so its longer side is 256 pixels. A
 * file URL also gets a bookmark file at urls/<uid>_send/<uid> that holds the plain path.
 * DataDirGuard supplies the data directory and TempDir holds the user's own files, so the tests
 * share no state.
 */
#include "engine/sharelocaldata.h"

#include "core/util/fileurl.h"
#include "core/util/idcheck.h"
#include "engine/urlbookmarks.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testimages.h"
#include "tests/support/treesnapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty data directory and a separate user directory, so that listing a share
// folder shows only what the engine wrote.
class ShareLocalData : public ::testing::Test {
protected:
    // Builds the share folder path by hand rather than asking the engine, so a wrong layout in the
    // engine makes the test fail.
    std::string shareDir(const ShareFile& share) const {
        return m_data.dataDir() + "/share_files/" + share.uid;
    }
    // The bookmark lives in a per-share "_send" directory and is named after the share id itself.
    std::string bookmarkFile(const ShareFile& share) const {
        return m_data.dataDir() + "/urls/" + share.uid + "_send/" + share.uid;
    }
    // Only file names are returned; the tests compare them against lists of at most one entry.
    static std::vector<std::string> entries(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    DataDirGuard m_data;
    TempDir m_user;
};

TEST_F(ShareLocalData, AnImageGetsItsFolderThumbnailAndBookmark) {
    const std::string photo = m_user.file("photo.png");
    ASSERT_TRUE(writeTestImage(photo, 1000, 500));
    const std::string url = fileurl::fromPath(photo);

    // The three empty optionals leave the name, the MIME type and the thumbnail name to be derived
    // from the file.
    const ShareFile share = createShareFromUrl(url, std::nullopt, std::nullopt, std::nullopt);

    EXPECT_TRUE(isValidId(share.uid));
    EXPECT_EQ(share.name, "photo.png");
    EXPECT_EQ(share.uri, url);
    EXPECT_EQ(share.mime, "image/png");
    EXPECT_FALSE(share.isFolder);
    // The thumbnail is named after the file plus "_thumbnail" and an extension that matches its
    // format.
    const std::string thumbPath = shareDir(share) + "/photo.png_thumbnail.png";
    EXPECT_EQ(share.thumb, fileurl::fromPath(thumbPath));
    EXPECT_EQ(entries(shareDir(share)), std::vector<std::string>{"photo.png_thumbnail.png"});
    const TestImageInfo thumb = readTestImage(thumbPath);
    EXPECT_EQ(thumb.format, "png");
    // A 1000x500 image keeps its 2:1 shape, so its longer side becomes 256 and the other side 128.
    EXPECT_EQ(thumb.width, 256);
    EXPECT_EQ(thumb.height, 128);
    // The bookmark file stores the plain path, while loadUrlBookmark gives back the file URL built
    // from it.
    EXPECT_EQ(readTextFile(bookmarkFile(share)), photo);
    EXPECT_EQ(loadUrlBookmark(share.uid, share.uid, BookmarkSide::Send), url);
}

TEST_F(ShareLocalData, TheThumbnailNameReadBackIsTheNameWritten) {
    // The colon becomes %3a, whose percent sign becomes %25 in the second
    // pass: a name full of escapes that a reader must not decode away.
    const std::string photo = m_user.file("a:b.jpg");
    ASSERT_TRUE(writeTestImage(photo, 500, 1000));

    const ShareFile share =
        createShareFromUrl(fileurl::fromPath(photo), std::nullopt, std::nullopt, std::nullopt);

    // "a:b.jpg" becomes "a%3ab.jpg", and a second escaping pass turns that into "a%253ab.jpg".
    const std::string thumbPath = shareDir(share) + "/a%253ab.jpg_thumbnail.jpg";
    ASSERT_TRUE(fs::exists(thumbPath));
    EXPECT_EQ(fileurl::toPath(share.thumb), thumbPath);
    // A portrait 500x1000 image scales to 128x256 and keeps the JPEG format.
    const TestImageInfo thumb = readTestImage(*fileurl::toPath(share.thumb));
    EXPECT_EQ(thumb.format, "jpeg");
    EXPECT_EQ(thumb.width, 128);
    EXPECT_EQ(thumb.height, 256);
}

TEST_F(ShareLocalData, GivenNameTypeAndThumbnailNameWin) {
    const std::string photo = m_user.file("IMG_0001");
    ASSERT_TRUE(writeTestImage(m_user.file("IMG_0001.png"), 100, 100));
    // The file has no extension, so its MIME type can only come from the given type.
    fs::rename(m_user.file("IMG_0001.png"), photo);

    const ShareFile share =
        createShareFromUrl(fileurl::fromPath(photo), std::string("Holiday"),
                           std::string("image/png"), std::string("../../escape.png"));

    EXPECT_EQ(share.name, "Holiday");
    EXPECT_EQ(share.mime, "image/png");
    // However the caller names it, the thumbnail stays in the share's folder.
    EXPECT_EQ(entries(shareDir(share)), std::vector<std::string>{"..%2f..%2fescape.png"});
    // A 100x100 image is scaled up to 256 wide.
    EXPECT_EQ(readTestImage(*fileurl::toPath(share.thumb)).width, 256);
}

TEST_F(ShareLocalData, AFileThatIsNoImageGetsAFolderButNoThumbnail) {
    const std::string notes = m_user.file("a.txt");
    writeTextFile(notes, "text");

    const ShareFile share =
        createShareFromUrl(fileurl::fromPath(notes), std::nullopt, std::nullopt, std::nullopt);

    EXPECT_EQ(share.mime, "text/plain");
    // A file that is not an image gets an empty thumb URL, not a path.
    EXPECT_EQ(share.thumb, "");
    ASSERT_TRUE(fs::is_directory(shareDir(share)));
    EXPECT_TRUE(fs::is_empty(shareDir(share)));
    EXPECT_TRUE(fs::exists(bookmarkFile(share)));
}

TEST_F(ShareLocalData, AnUnreadableImageStillGivesAShare) {
    const std::string broken = m_user.file("broken.jpg");
    writeTextFile(broken, "no jpeg here");

    const ShareFile share =
        createShareFromUrl(fileurl::fromPath(broken), std::nullopt, std::nullopt, std::nullopt);

    EXPECT_EQ(share.mime, "image/jpeg");
    // A thumb URL is still set when decoding fails, but no thumbnail file is written behind it.
    EXPECT_EQ(fileurl::toPath(share.thumb), shareDir(share) + "/broken.jpg_thumbnail.jpg");
    EXPECT_TRUE(fs::is_empty(shareDir(share)));
    EXPECT_TRUE(fs::exists(bookmarkFile(share)));
}

TEST_F(ShareLocalData, AMediaLibraryItemGetsNoBookmark) {
    // The name is the percent-decoded last path segment, and the MIME type comes from its
    // extension.
    const std::string url = "media://library/Album/IMG%201.HEIC";

    const ShareFile share = createShareFromUrl(url, std::nullopt, std::nullopt, std::nullopt);

    EXPECT_EQ(share.name, "IMG 1.HEIC");
    EXPECT_EQ(share.mime, "image/heic");
    EXPECT_EQ(share.uri, url);
    EXPECT_TRUE(fs::is_directory(shareDir(share)));
    EXPECT_FALSE(fs::exists(m_data.dataDir() + "/urls/" + share.uid + "_send"));
}

TEST_F(ShareLocalData, RemovalTakesTheFolderAndBookmarkButNotTheFile) {
    const std::string photo = m_user.file("photo.png");
    ASSERT_TRUE(writeTestImage(photo, 64, 64));
    const ShareFile share =
        createShareFromUrl(fileurl::fromPath(photo), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(fs::is_empty(shareDir(share)));

    removeShareLocalData(share.uid);

    EXPECT_FALSE(fs::exists(shareDir(share)));
    EXPECT_FALSE(fs::exists(bookmarkFile(share)));
    // Removal deletes the bookmark file but leaves its "_send" directory in place.
    EXPECT_TRUE(fs::is_directory(m_data.dataDir() + "/urls/" + share.uid + "_send"));
    EXPECT_TRUE(fs::exists(photo));

    removeShareLocalData(share.uid);  // again: nothing there, no error
}

TEST_F(ShareLocalData, RemovalOfABadIdTouchesNothing) {
    const std::string photo = m_user.file("photo.png");
    ASSERT_TRUE(writeTestImage(photo, 64, 64));
    createShareFromUrl(fileurl::fromPath(photo), std::nullopt, std::nullopt, std::nullopt);
    // The snapshot covers the whole data root, so any stray deletion or creation by a bad id shows
    // up in the diff.
    const TreeSnapshot before = TreeSnapshot::take(m_data.root().path());

    // Each id is empty, a dot entry or contains a slash, so joining it to a folder would point at
    // or above share_files.
    for (const char* id : {"", ".", "..", "../..", "/", "a/../.."}) {
        removeShareLocalData(id);
        EXPECT_EQ(shareFilesDir(id), std::nullopt) << id;
    }

    const TreeSnapshot after = TreeSnapshot::take(m_data.root().path());
    EXPECT_EQ(before, after) << before.diff(after);
}

}  // namespace
