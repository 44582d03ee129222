/*
 * Checks that readMaxThreads takes the leading integer of the data folder's "maxthreads" file,
 * skipping leading whitespace and an optional plus sign and ignoring trailing text.
 */
#include "engine/maxthreads.h"
#include "tests/support/datadirguard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

TEST(MaxThreads, ReadsTheFileAtEveryCallWithinLimits) {
    DataDirGuard dataDir;
    const std::string file = dataDir.dataDir() + "/maxthreads";
    struct Case {
        std::optional<std::string> content;  // none: no file
        int32_t expected;
    };
    // Values above 64, even past any integer's range, become 64; zero, negatives, an empty or
    // unreadable file and no file give the default 4.
    const Case cases[] = {
        {std::nullopt, 4}, {"0", 4},
        {" 8\n", 8},       {"12abc", 12},
        {"+5", 5},         {"\t\n 7 workers", 7},
        {"1", 1},          {"64", 64},
        {"65", 64},        {"99999999999999999999999", 64},
        {"-3", 4},         {"-99999999999999999999999", 4},
        {"--5", 4},        {"", 4},
        {"abc", 4},        {"-", 4},
    };
    for (const Case& c : cases) {
        // Removed each round so a case without content finds no file rather than the previous
        // case's.
        std::filesystem::remove(file);
        if (c.content) {
            writeTextFile(file, *c.content);
        }
        EXPECT_EQ(readMaxThreads(), c.expected) << (c.content ? "\"" + *c.content + "\"" : "none");
    }
    EXPECT_EQ(defaultMaxThreads(), 4);
}

}  // namespace
