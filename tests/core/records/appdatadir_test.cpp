/*
 * Tests where the data directory goes: the override from DataDirGuard, its 0700 mode and
 * recreation after removal, the default under XDG_DATA_HOME when no override is set, and the
 * reported device type.
 */
#include "core/records/appdatadir.h"
#include "tests/support/datadirguard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

namespace {

TEST(AppDataDir, OverrideIsMadePrivateAndComesBackAfterRemoval) {
    DataDirGuard guard;
    EXPECT_EQ(appDataDir(), guard.dataDir());
    struct stat st {};
    ASSERT_EQ(::stat(guard.dataDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(guard.dataDir());
    // The call itself recreates the removed directory.
    appDataDir();
    EXPECT_TRUE(std::filesystem::is_directory(guard.dataDir()));
}

TEST(AppDataDir, DefaultLivesUnderTheLibraryFolder) {
    TempDir xdg;
    const char* oldData = std::getenv(kDataDirVariable);
    // Copied because later setenv and unsetenv calls may reuse the memory getenv pointed to.
    const std::string saved = oldData ? oldData : "";
    ::unsetenv(kDataDirVariable);
    ::setenv("XDG_DATA_HOME", xdg.str().c_str(), 1);
    EXPECT_EQ(appDataDir(), xdg.str() + "/quorvane_marlquin_win");
    EXPECT_TRUE(std::filesystem::is_directory(xdg.str() + "/quorvane_marlquin_win"));
    ::unsetenv("XDG_DATA_HOME");
    if (oldData)
        ::setenv(kDataDirVariable, saved.c_str(), 1);
}

TEST(AppDataDir, DeviceTypeIsMac) {
    EXPECT_EQ(localServerType(), "mac");
}

}  // namespace
