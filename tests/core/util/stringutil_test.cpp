/*
 * Tests for stringutil. formatFileSize stays in a unit up to 1024 of it and moves to the next unit
 * above that. stringFormat formats printf-style. lowerAscii lowercases only the letters A to Z.
 */
#include "core/util/stringutil.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatFileSize, Boundaries) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // B, kB and M show whole numbers, truncated (2047 gives 1kB). G shows two decimals, truncated,
    // with ".00" dropped. For example, 1084479242 / 2^30 = 1.0099… gives "1G", while one byte more
    // reaches 1.0100… and gives "1.01G".
    const Case cases[] = {
        {0, "0B"},
        {1, "1B"},
        {1024, "1024B"},
        {1025, "1kB"},
        {2047, "1kB"},
        {1048576, "1024kB"},
        {1048577, "1M"},
        {1073741824, "1024M"},
        {1073741825, "1G"},
        {1610612736, "1.50G"},
        {1084479242, "1G"},
        {1084479243, "1.01G"},
        {int64_t{5} << 30, "5G"},
        {(int64_t{5} << 30) + (int64_t{1} << 29), "5.50G"},
        {-5, "-5B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFileSize(c.bytes), c.text) << c.bytes;
    }
}

TEST(StringFormat, FormatsAndHandlesEmptyResults) {
    EXPECT_EQ(stringFormat("Server start failed, return %d", 98), "Server start failed, return 98");
    EXPECT_EQ(stringFormat("%s/%s", "a", "b"), "a/b");
    EXPECT_EQ(stringFormat("%s", ""), "");
    // A 5000-character argument checks that the result is not cut short.
    const std::string longText(5000, 'x');
    EXPECT_EQ(stringFormat("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST(LowerAscii, OnlyAsciiLettersChange) {
    // '@', '[' and '`' are the characters just outside the letter ranges, and they must stay
    // unchanged.
    EXPECT_EQ(lowerAscii("JPG.Png-Z@[`"), "jpg.png-z@[`");
    // UTF-8 bytes are left as they are.
    EXPECT_EQ(lowerAscii("\xC3\x84X"), "\xC3\x84x");
    EXPECT_EQ(lowerAscii(""), "");
}

}  // namespace
