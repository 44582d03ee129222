/*
 * Checks bookmarks that remember a file: URL for one file of a task on its send or receive side.
 * Each is stored as a file under <data>/urls/<tid>_send or <tid>_recv, named by the key. The
 * fixture gives each test its own data folder and a separate TempDir of places to bookmark, so
 * bookmark files and bookmarked files never share a tree. Tests save, load, remove and resolve
 * bookmarks, and use TreeSnapshot to show that refused calls change nothing under the data root.
 */
#include "engine/urlbookmarks.h"

#include "core/util/fileurl.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/treesnapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTid = "3f2b1c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
constexpr const char* kFid1 = "a1b2c3d4-e5f6-4711-8899-aabbccddeeff";
constexpr const char* kFid2 = "b1b2c3d4-e5f6-4711-8899-aabbccddeeff";

class UrlBookmarks : public ::testing::Test {
protected:
    std::string urlsDir() const { return m_data.dataDir() + "/urls"; }
    // The file is written so that it exists, because a save that points at a missing file is
    // refused.
    std::string place(const std::string& name, const std::string& content = "x") {
        const std::string path = m_places.file(name);
        writeTextFile(path, content);
        return path;
    }

    DataDirGuard m_data;
    TempDir m_places;
};

TEST_F(UrlBookmarks, SavedPlaceLoadsBackOnItsSideOnly) {
    // Non-ASCII letters, "%3a", '#' and '?' all need escaping in a URL, so this name tests the
    // full path-to-URL round trip.
    const std::string path = place("Grüße %3a #1 ?.txt");
    const std::string url = fileurl::fromPath(path);

    ASSERT_TRUE(saveUrlBookmark(url, kTid, kFid1, BookmarkSide::Send));

    EXPECT_EQ(loadUrlBookmark(kTid, kFid1, BookmarkSide::Send), url);
    EXPECT_EQ(fileurl::toPath(*loadUrlBookmark(kTid, kFid1, BookmarkSide::Send)), path);
    // A bookmark is found only under the side and key it was saved with.
    EXPECT_EQ(loadUrlBookmark(kTid, kFid1, BookmarkSide::Receive), std::nullopt);
    EXPECT_EQ(loadUrlBookmark(kTid, kFid2, BookmarkSide::Send), std::nullopt);

    const std::string file = urlsDir() + "/" + kTid + "_send/" + kFid1;
    // The bookmark file holds the plain path, not the URL. Loading turns it back into a URL.
    EXPECT_EQ(readTextFile(file), path);
    EXPECT_EQ(bookmarkFilePath(kTid, kFid1, BookmarkSide::Send), file);
    // Masking with perms::all compares only the permission bits: the file must be 0600 and its
    // folder 0700.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(urlsDir() + "/" + kTid + "_send").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST_F(UrlBookmarks, SavingAgainReplacesTheBookmark) {
    const std::string folder = m_places.file("Downloads");
    fs::create_directory(folder);
    ASSERT_TRUE(
        saveUrlBookmark(fileurl::fromPath(place("first")), kTid, kTid, BookmarkSide::Receive));
    ASSERT_TRUE(
        saveUrlBookmark(fileurl::fromPath(folder) + "/", kTid, kTid, BookmarkSide::Receive));

    // The trailing "/" of a folder URL survives the round trip.
    EXPECT_EQ(fileurl::toPath(*loadUrlBookmark(kTid, kTid, BookmarkSide::Receive)), folder + "/");
}

TEST_F(UrlBookmarks, RefusedSavesWriteNothing) {
    const std::string url = fileurl::fromPath(place("a.txt"));
    struct Case {
        std::string url;
        std::string tid;
        std::string key;
    };
    // The cases are empty ids, ids holding "/" or "..", non-file schemes, a bare path given in
    // place of a URL, and a file URL of a missing file.
    const Case cases[] = {
        {url, "", kFid1},
        {url, kTid, ""},
        {url, "../../escape", kFid1},
        {url, kTid, "../../../escape"},
        {url, kTid, "a/b"},
        {url, "..", ".."},
        {url, std::string(kTid) + "/x", kFid1},
        {"https://host/a.txt", kTid, kFid1},
        {"media://library/1", kTid, kFid1},
        {m_places.file("a.txt"), kTid, kFid1},
        {fileurl::fromPath(m_places.file("missing.txt")), kTid, kFid1},
    };
    // The whole data root is snapshotted, so even a stray empty folder from a refused save would
    // show up in the diff.
    const TreeSnapshot before = TreeSnapshot::take(m_data.root().path());
    for (const Case& c : cases) {
        EXPECT_FALSE(saveUrlBookmark(c.url, c.tid, c.key, BookmarkSide::Send))
            << c.url << " " << c.tid << " " << c.key;
    }
    const TreeSnapshot after = TreeSnapshot::take(m_data.root().path());
    EXPECT_EQ(before, after) << before.diff(after);
}

TEST_F(UrlBookmarks, HostileIdsNeverReachTheFileSystem) {
    // A bookmark folder for a task whose id a hostile one would step out to.
    ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(place("keep")), kTid, kFid1, BookmarkSide::Send));
    const TreeSnapshot before = TreeSnapshot::take(m_data.root().path());
    const std::string hostile[] = {"..", "../urls/" + std::string(kTid) + "_send",
                                   std::string(kTid) + "_send/..", "/", ""};
    for (const std::string& id : hostile) {
        removeUrlBookmarks(id, BookmarkSide::Send);
        removeUrlBookmark(id, kFid1, BookmarkSide::Send);
        removeUrlBookmark(kTid, id, BookmarkSide::Send);
        // bookmarkDir gives no folder for any of these ids, so the remove calls have no path to
        // act on.
        EXPECT_EQ(bookmarkDir(id, BookmarkSide::Send), std::nullopt);
    }
    const TreeSnapshot after = TreeSnapshot::take(m_data.root().path());
    EXPECT_EQ(before, after) << before.diff(after);
}

TEST_F(UrlBookmarks, LoadingWhatWasNeverSavedLeavesAnEmptyFolder) {
    // Loading makes the side's folder as it goes, even when it finds nothing.
    EXPECT_EQ(loadUrlBookmark(kTid, kFid1, BookmarkSide::Receive), std::nullopt);
    const std::string folder = urlsDir() + "/" + kTid + "_recv";
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(UrlBookmarks, RemovingATaskRemovesAllItsBookmarksOfThatSide) {
    ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(place("1")), kTid, kFid1, BookmarkSide::Send));
    ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(place("2")), kTid, kFid2, BookmarkSide::Send));
    ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(place("3")), kTid, kTid, BookmarkSide::Receive));

    // Only the send folder goes. The receive bookmark of the same task stays.
    removeUrlBookmarks(kTid, BookmarkSide::Send);

    EXPECT_FALSE(fs::exists(urlsDir() + "/" + kTid + "_send"));
    EXPECT_EQ(loadUrlBookmark(kTid, kFid1, BookmarkSide::Send), std::nullopt);
    EXPECT_EQ(loadUrlBookmark(kTid, kFid2, BookmarkSide::Send), std::nullopt);
    EXPECT_TRUE(loadUrlBookmark(kTid, kTid, BookmarkSide::Receive));
    // The bookmarked files themselves are the user's and stay.
    EXPECT_TRUE(fs::exists(m_places.file("1")));
    EXPECT_TRUE(fs::exists(m_places.file("2")));

    // A second removal finds no folder and must still succeed quietly.
    removeUrlBookmarks(kTid, BookmarkSide::Send);  // nothing left: no error
}

TEST_F(UrlBookmarks, RemovingOneBookmarkKeepsItsFolder) {
    ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(place("share")), kTid, kTid, BookmarkSide::Send));

    // Removing a single bookmark deletes its file but keeps the side's folder, which is left
    // empty.
    removeUrlBookmark(kTid, kTid, BookmarkSide::Send);

    EXPECT_EQ(loadUrlBookmark(kTid, kTid, BookmarkSide::Send), std::nullopt);
    const std::string folder = urlsDir() + "/" + kTid + "_send";
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(m_places.file("share")));
}

TEST_F(UrlBookmarks, AMissingPlaceIsStaleButStillResolves) {
    const std::string path = place("moving.txt");
    const std::string url = fileurl::fromPath(path);
    ASSERT_TRUE(saveUrlBookmark(url, kTid, kFid1, BookmarkSide::Send));
    fs::remove(path);

    bool stale = false;
    // resolveUrlBookmark takes the stored data, which is the path, and returns its URL. It sets
    // stale when nothing is at that path, yet it still resolves.
    EXPECT_EQ(resolveUrlBookmark(path, stale), url);
    EXPECT_TRUE(stale);
    // Loading keeps working: the place may come back, as a save folder does.
    EXPECT_EQ(loadUrlBookmark(kTid, kFid1, BookmarkSide::Send), url);

    writeTextFile(path, "back");
    EXPECT_EQ(resolveUrlBookmark(path, stale), url);
    EXPECT_FALSE(stale);
    EXPECT_EQ(loadUrlBookmark(kTid, kFid1, BookmarkSide::Send), url);
}

TEST_F(UrlBookmarks, DataWithoutAnAbsolutePathDoesNotResolve) {
    // The cases are: empty, relative, a path with an embedded NUL (a length of 9 keeps the NUL and
    // "nul"), and a URL rather than a path.
    for (const std::string& data : {std::string(), std::string("relative/path"),
                                    std::string("/with\0nul", 9), std::string("file:///a")}) {
        // stale starts true, so the check below shows that resolving clears it even when it fails.
        bool stale = true;
        EXPECT_EQ(resolveUrlBookmark(data, stale), std::nullopt) << data;
        EXPECT_FALSE(stale);
    }
    // A damaged bookmark file loads as none.
    const std::optional<std::string> file = bookmarkFilePath(kTid, kFid1, BookmarkSide::Send);
    ASSERT_TRUE(file);
    // "garbage" is not an absolute path, so the damaged file resolves to nothing.
    writeTextFile(*file, "garbage");
    EXPECT_EQ(loadUrlBookmark(kTid, kFid1, BookmarkSide::Send), std::nullopt);
}

}  // namespace
