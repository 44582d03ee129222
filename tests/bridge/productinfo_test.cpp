/*
 * Checks the product identity strings and that, with the override variable unset, the app data
 * directory under XDG_DATA_HOME is named after the product id. It also checks that the atomic
 * boxes start at zero or the given value.
 */
#include "bridge/productinfo.h"
#include "bridge/atomicbox.h"
#include "core/records/appdatadir.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(ProductInfo, IdentityAndDataDirectoryNameAgree) {
    EXPECT_EQ(productDisplayName(), "Quorvane Marlquin");
    EXPECT_EQ(productVersion(), "3.1.1");
    EXPECT_EQ(productVersionCode(), 1);
    EXPECT_EQ(productId(), "quorvane_marlquin_win");

    TempDir xdg;
    const char* oldData = std::getenv(kDataDirVariable);
    // The override variable is saved and restored, so later tests in the process see it as before.
    const std::string saved = oldData ? oldData : "";
    ::unsetenv(kDataDirVariable);
    ::setenv("XDG_DATA_HOME", xdg.str().c_str(), 1);
    EXPECT_EQ(std::filesystem::path(appDataDir()).filename(), productId());
    ::unsetenv("XDG_DATA_HOME");
    if (oldData) {
        ::setenv(kDataDirVariable, saved.c_str(), 1);
    }
}

TEST(AtomicBox, StartsAtZeroOrTheGivenValueAndKeepsStores) {
    EXPECT_FALSE(AtomicBool().load());
    EXPECT_EQ(AtomicInt32().load(), 0);
    EXPECT_EQ(AtomicInt64().load(), 0);
    EXPECT_EQ(AtomicDouble().load(), 0.0);
    EXPECT_EQ(AtomicDouble(0.5).load(), 0.5);
    // 2^40 needs more than 32 bits, so the 64-bit box must keep it whole.
    EXPECT_EQ(AtomicInt64(int64_t{1} << 40).load(), int64_t{1} << 40);

    AtomicInt32 box(-7);
    box.store(42);
    EXPECT_EQ(box.load(), 42);
}

}  // namespace
