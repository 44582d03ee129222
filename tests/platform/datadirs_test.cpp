/*
 * Checks the data-folder helpers. libraryDir and cachesDir prefer the XDG variables over HOME.
 * ensureDirectory makes parents and gives the leaf its mode. makePrivateDirectory leaves a folder
 * of the user at 0700 with its content kept, leaves another user's folder as it was, and fails
 * over a file. EnvGuard sets or unsets one variable for a scope and restores the old value at its
 * end.
 */
#include "platform/datadirs.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <optional>

namespace {

// Sets an environment variable for one scope.
class EnvGuard {
public:
    // The old value is copied before the change so the destructor can restore it. A null value
    // unsets the variable.
    EnvGuard(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DataDirs, XdgVariablesWinOverHome) {
    EnvGuard home("HOME", "/home/someone");
    {
        EnvGuard data("XDG_DATA_HOME", "/xdg/data");
        EnvGuard cache("XDG_CACHE_HOME", "/xdg/cache");
        EXPECT_EQ(platform::libraryDir(), "/xdg/data");
        EXPECT_EQ(platform::cachesDir(), "/xdg/cache");
    }
    {
        EnvGuard data("XDG_DATA_HOME", nullptr);
        // A relative XDG_CACHE_HOME is ignored, and the cache falls back to HOME/.cache.
        EnvGuard cache("XDG_CACHE_HOME", "relative/ignored");
        EXPECT_EQ(platform::libraryDir(), "/home/someone/.local/share");
        EXPECT_EQ(platform::cachesDir(), "/home/someone/.cache");
    }
}

TEST(DataDirs, EnsureDirectoryMakesParentsAndGivesTheLeafItsMode) {
    TempDir dir;
    const std::string leaf = dir.file("a/b/c");
    ASSERT_TRUE(platform::ensureDirectory(leaf, 0700));
    struct stat st {};
    ASSERT_EQ(::stat(leaf.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the leaf's mode is checked; the parents may have other modes.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::ensureDirectory(leaf, 0700)) << "existing folder";
}

TEST(DataDirs, EnsureDirectoryFailsOverAFileAndForEmpty) {
    TempDir dir;
    writeTextFile(dir.file("file"), "x");
    EXPECT_FALSE(platform::ensureDirectory(dir.file("file"), 0700));
    EXPECT_FALSE(platform::ensureDirectory(dir.file("file/below"), 0700));
    EXPECT_FALSE(platform::ensureDirectory("", 0700));
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so a match with 0700 also shows
    // they are clear. A failed stat gives 0.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A folder of the user ends owner-only whatever it was; missing, it is made so.
TEST(DataDirs, MakePrivateDirectoryLeavesTheUsersFolderOwnerOnly) {
    struct Case {
        const char* what;
        std::optional<mode_t> before;  // nothing: not there yet
    };
    const Case cases[] = {
        {"missing, with missing parents", std::nullopt},
        {"open to everyone, as an older version or mkdir left it", 0755},
        {"group may write", 0770},
        {"others may only enter", 0711},
        {"already private", 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.file("parent/data");
        if (c.before) {
            ASSERT_TRUE(platform::ensureDirectory(folder, *c.before));
            // chmod sets the exact starting mode of the case, whatever creation left.
            ASSERT_EQ(::chmod(folder.c_str(), *c.before), 0);
            // A file inside shows that making the folder private keeps its content.
            writeTextFile(folder + "/tasks", "kept");
        }
        std::string error;
        EXPECT_EQ(platform::makePrivateDirectory(folder, &error), platform::PrivateDirectory::Ready)
            << error;
        EXPECT_EQ(modeOf(folder), 0700u);
        if (c.before) {
            EXPECT_EQ(readTextFile(folder + "/tasks"), "kept");
        }
    }
}

TEST(DataDirs, MakePrivateDirectoryLeavesAnotherUsersFolderAlone) {
    TempDir dir;
    const std::string folder = dir.file("theirs");
    ASSERT_TRUE(platform::ensureDirectory(folder, 0755));
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // Only root may chown, so the skip comes after the folder is made but before it is given away.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    // A uid and gid other than the test's own, so the folder belongs to someone else.
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);

    EXPECT_EQ(platform::makePrivateDirectory(folder), platform::PrivateDirectory::OtherOwner);
    // The mode stays 0755: another user's folder is not changed.
    EXPECT_EQ(modeOf(folder), 0755u);
}

TEST(DataDirs, MakePrivateDirectoryFailsOverAFile) {
    TempDir dir;
    writeTextFile(dir.file("file"), "x");
    std::string error;
    EXPECT_EQ(platform::makePrivateDirectory(dir.file("file"), &error),
              platform::PrivateDirectory::Failed);
    // The error text comes from the failure, here a path that is a file and not a folder.
    EXPECT_EQ(error, "Not a directory");
    EXPECT_EQ(platform::makePrivateDirectory(dir.file("file/below"), &error),
              platform::PrivateDirectory::Failed);
}

}  // namespace
