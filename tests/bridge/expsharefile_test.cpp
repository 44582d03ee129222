/*
 * Tests the share wrapper on its own. A fresh wrapper gets a valid id of its own and empty fields.
 * Its local thumbnail URL is given only for a thumb that is a file URL. A share created from a
 * file URL gets a name, a type, a bookmark and a scaled thumbnail, and removeLocalByUid deletes
 * these while the user's file stays.
 */
#include "bridge/expsharefile.h"

#include "core/util/fileurl.h"
#include "core/util/idcheck.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testimages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(ExpShareFile, NewWrapperHasAnIdAndNothingElse) {
    const ExpShareFile share;
    EXPECT_TRUE(isValidId(share.uid()));
    // A second default-constructed wrapper gets a different id, so each instance makes its own.
    EXPECT_NE(ExpShareFile().uid(), share.uid());
    EXPECT_EQ(share.name(), "");
    EXPECT_EQ(share.thumb(), "");
    EXPECT_FALSE(share.isFolder());
    EXPECT_EQ(share.localThumbnailUrl(), std::nullopt);
}

TEST(ExpShareFile, LocalThumbnailUrlOnlyForAFileUrl) {
    struct Case {
        std::string thumb;
        std::optional<std::string> url;
    };
    // A file URL comes back exactly as stored, so the encoded percent sign stays encoded. A bad
    // escape, free text or a plain path gives no URL.
    const Case cases[] = {
        {"", std::nullopt},
        {"file:///a/b%2520c.jpg", "file:///a/b%2520c.jpg"},
        {"file:///bad%zz", std::nullopt},
        {"not a url", std::nullopt},
        {"/plain/path.jpg", std::nullopt},
    };
    for (const Case& c : cases) {
        ExpShareFile share;
        share.setThumb(c.thumb);
        EXPECT_EQ(share.localThumbnailUrl(), c.url) << c.thumb;
    }
}

TEST(ExpShareFile, CreatedShareKeepsItsLocalDataUntilRemoved) {
    DataDirGuard data;
    TempDir user;
    const std::string photo = user.file("photo.png");
    ASSERT_TRUE(writeTestImage(photo, 1000, 500));
    const std::string url = fileurl::fromPath(photo);

    const auto share = ExpShareFile::createWithUrl(url);

    EXPECT_EQ(share->name(), "photo.png");
    EXPECT_EQ(share->mime(), "image/png");
    EXPECT_EQ(share->bookmarkUrl(), url);
    const std::optional<std::string> thumb = share->localThumbnailUrl();
    ASSERT_TRUE(thumb);
    const TestImageInfo info = readTestImage(*fileurl::toPath(*thumb));
    // The 1000 by 500 source keeps its 2:1 shape, so 256 wide gives 128 high.
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 128);

    ExpShareFile::removeLocalByUid(share->uid());

    EXPECT_EQ(share->bookmarkUrl(), std::nullopt);
    EXPECT_FALSE(fs::exists(*fileurl::toPath(*thumb)));
    // The share's folder under share_files goes too, not just the thumbnail file.
    EXPECT_FALSE(fs::exists(data.dataDir() + "/share_files/" + share->uid()));
    EXPECT_TRUE(fs::exists(photo));
}

}  // namespace
