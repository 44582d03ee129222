/*
 * Tests for shortenText. It counts UTF-8 characters, and when the text has more than maxChars it
 * keeps maxChars − 1 of them and appends the three-byte ellipsis U+2026, so it never cuts a
 * character in half.
 */
#include "core/util/shorttext.h"

#include <gtest/gtest.h>

namespace {

TEST(ShortenText, CutsByCharactersNeverInsideOne) {
    struct Case {
        const char* name;
        std::string text;
        size_t maxChars;
        std::string expected;
    };
    // "Desks" with a limit of 4 becomes "Des…". Invalid lead bytes count as one character each. A
    // run of ten continuation bytes is counted four bytes at a time, so with a limit of 2 it keeps
    // 4 bytes and then the ellipsis.
    const Case cases[] = {
        {"short text stays", "Desk", 4, "Desk"},
        {"empty stays", "", 3, ""},
        {"one too many", "Desks", 4, "Des\u2026"},
        {"nothing allowed", "Desk", 0, ""},
        {"two-byte characters", "\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
        {"four-byte characters", "\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\u2026"},
        {"exactly at the limit", "\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},
        {"bytes that are no UTF-8 count one each", "\xff\xfe\xfd\xfc", 3, "\xff\xfe\u2026"},
        {"a run of continuation bytes is cut every four", std::string(10, '\x80'), 2,
         std::string(4, '\x80') + "\u2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortenText(c.text, c.maxChars), c.expected) << c.name;
    }
}

TEST(ShortenText, AHugeTextKeepsItsStart) {
    // A 14-byte prefix followed by 32 MiB of 'x' checks that the function works on very large
    // input.
    const std::string huge = "Disk on fire. " + std::string(size_t{32} << 20, 'x');
    const std::string cut = shortenText(huge, kMaxShownMessageChars);
    // Every kept character here is one byte, so the size is kMaxShownMessageChars − 1 kept bytes
    // plus the 3 bytes of the ellipsis.
    EXPECT_EQ(cut.size(), kMaxShownMessageChars - 1 + 3);
    EXPECT_EQ(cut.rfind("Disk on fire. xxx", 0), 0u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
}

}  // namespace
