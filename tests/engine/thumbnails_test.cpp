/*
 * Checks how a thumbnail's path and URL are built under the data folder from a task id, a side and
 * a file id, and that ids which are not well formed give no path and no URL at all. Each test
 * holds a DataDirGuard for its whole body, so every path it expects starts with that guard's
 * dataDir().
 */
#include "engine/thumbnails.h"

#include "core/util/fileurl.h"
#include "tests/support/datadirguard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTid = "0b9f8a36-5a52-4a8e-9d8b-6f1f3a2c7d10";
constexpr const char* kFid = "7c1e2d3f-4a5b-4c6d-8e9f-0a1b2c3d4e5f";
using Direction = TransferTaskDb::Direction;

TEST(ThumbnailPath, NamedAfterTheFileInTheTaskFolderOfItsSide) {
    DataDirGuard data;
    struct Case {
        Direction side;
        std::string mime;
        std::string relative;
    };
    const std::string tid = kTid;
    const std::string fid = kFid;
    // Only lowercase "image/png" and a bare "png" give a .png name; "image/PNG", "image/jpeg" and
    // an empty type all give .jpg. For example, Receive with "image/jpeg" gives
    // tasks_recv/<tid>/<fid>_thumb.jpg.
    const Case cases[] = {
        {Direction::Send, "image/png", "tasks_send/" + tid + "/" + fid + "_thumb.png"},
        {Direction::Receive, "image/png", "tasks_recv/" + tid + "/" + fid + "_thumb.png"},
        {Direction::Send, "image/PNG", "tasks_send/" + tid + "/" + fid + "_thumb.jpg"},
        {Direction::Receive, "image/jpeg", "tasks_recv/" + tid + "/" + fid + "_thumb.jpg"},
        {Direction::Send, "", "tasks_send/" + tid + "/" + fid + "_thumb.jpg"},
        {Direction::Send, "png", "tasks_send/" + tid + "/" + fid + "_thumb.png"},
    };
    for (const Case& c : cases) {
        // The expected value includes the guard's dataDir(), so the result must be an absolute
        // path in this test's data folder. The mime text labels any failing case.
        EXPECT_EQ(thumbnailPath(tid, c.side, fid, c.mime), data.dataDir() + "/" + c.relative)
            << c.mime;
    }
    // The store's folder exists afterwards; the task's folder does not.
    EXPECT_TRUE(fs::is_directory(data.dataDir() + "/tasks_send"));
    EXPECT_TRUE(fs::is_directory(data.dataDir() + "/tasks_recv"));
    // Building a path makes the side folders, but the task's own folder is left to whoever writes
    // the thumbnail.
    EXPECT_FALSE(fs::exists(data.dataDir() + "/tasks_send/" + tid));
}

TEST(ThumbnailPath, RefusesIdsThatAreNotIds) {
    DataDirGuard data;
    // Each entry is tried as the task id and as the file id, and through the URL as well. The last
    // entry shows that a valid id with "/.." after it still fails.
    const std::string hostile[] = {"", "..", "../../etc", "a/b", "x", std::string(kTid) + "/.."};
    for (const std::string& id : hostile) {
        EXPECT_EQ(thumbnailPath(id, Direction::Send, kFid, "image/png"), std::nullopt) << id;
        EXPECT_EQ(thumbnailPath(kTid, Direction::Receive, id, "image/png"), std::nullopt) << id;
        EXPECT_EQ(thumbnailUrl(id, Direction::Send, kFid, "image/png"), std::nullopt) << id;
    }
}

TEST(ThumbnailUrl, IsTheFileUrlOfThePathEvenInAnOddDataDirectory) {
    DataDirGuard data;
    // The folder name holds a space, '#' and "%20", which a file URL must escape, so toPath only
    // gets the folder back if that escaping is undone exactly.
    const std::string odd = data.root().file("data dir #1 %20");
    ::setenv("MARLQUIN_DATA_DIR", odd.c_str(), 1);

    const std::optional<std::string> url =
        thumbnailUrl(kTid, Direction::Receive, kFid, "image/gif");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rfind("file:///", 0), 0u) << *url;
    EXPECT_EQ(fileurl::toPath(*url), thumbnailPath(kTid, Direction::Receive, kFid, "image/gif"));
    // "image/gif" is not png, so it also gets a .jpg name.
    EXPECT_EQ(fileurl::toPath(*url), odd + "/tasks_recv/" + kTid + "/" + kFid + "_thumb.jpg");
}

}  // namespace
