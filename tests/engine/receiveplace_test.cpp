#include "engine/receiveplace.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;

// The folder of a place is opened at any depth, even where its path is longer
// than the system takes whole, and never through a link; a folder on the way
// that is gone is told apart (ENOENT) from one that is no folder of ours.
TEST(OpenFolderOf, ReachesAnyDepthAndFollowsNoLink) {
    TempDir saves;
    TempDir elsewhere;
    fs::create_directories(elsewhere.file("b"));
    fs::create_directories(saves.file("a"));
    fs::create_directory_symlink(elsewhere.path(), saves.file("a/link"));
    fs::create_directory_symlink(elsewhere.path(), saves.file("link"));
    std::vector<std::string> deep(20, std::string(250, 'd'));
    deep.push_back("f.txt");
    ASSERT_GT(deep.size() * 251, static_cast<size_t>(PATH_MAX));
    struct Case {
        const char* what;
        std::vector<std::string> below;
        std::set<int> errors;  // none when it opens
    };
    const Case cases[] = {
        {"a file right in the save folder", {"f.txt"}, {}},
        {"deeper than a path may be", deep, {}},
        {"a link on the way", {"a", "link", "b", "f.txt"}, {ELOOP, ENOTDIR}},
        {"the folder itself a link", {"link", "f.txt"}, {ELOOP, ENOTDIR}},
        {"a folder on the way gone", {"a", "gone", "f.txt"}, {ENOENT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReceivePlace place{saves.str(), c.below};
        std::optional<platform::UniqueFd> made;
        if (c.errors.empty()) {
            made.emplace(makeFoldersOf(place, Upto::Folder));
            ASSERT_TRUE(made->valid()) << std::strerror(errno);
        }
        errno = 0;
        const platform::UniqueFd opened = openFolderOf(place);
        if (!c.errors.empty()) {
            EXPECT_FALSE(opened.valid());
            EXPECT_EQ(c.errors.count(errno), 1u) << std::strerror(errno);
            continue;
        }
        ASSERT_TRUE(opened.valid()) << std::strerror(errno);
        struct stat expected {};
        struct stat got {};
        ASSERT_EQ(::fstat(made->get(), &expected), 0);
        ASSERT_EQ(::fstat(opened.get(), &got), 0);
        EXPECT_EQ(got.st_ino, expected.st_ino) << "the place's own folder";
    }
    EXPECT_TRUE(fs::is_directory(elsewhere.file("b")));
    EXPECT_FALSE(fs::exists(saves.file("a/gone"))) << "nothing is made";
}

}  // namespace
