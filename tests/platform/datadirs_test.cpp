#include "platform/datadirs.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <optional>

namespace {

// Sets an environment variable for one scope.
class EnvGuard {
public:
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

}  // namespace
