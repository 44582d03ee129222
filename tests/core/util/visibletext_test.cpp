/*
 * Tests for withVisibleControls. It replaces each character that acts on the display instead of
 * being shown with the kStandIn text, one replacement per character. These are C0 controls, DEL,
 * C1 controls, bidirectional formatting marks, and the line and paragraph separators. Ordinary
 * text in any script is kept, and so are bytes that are not valid UTF-8.
 */
#include "core/util/visibletext.h"

#include <gtest/gtest.h>

namespace {

TEST(WithVisibleControls, ReplacesWhatActsInsteadOfShowing) {
    const std::string s(kStandIn);
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Only ESC itself is replaced, so "[31m" stays visible. The "neighbours" case holds characters
    // just outside the replaced ranges. Invalid or cut-off sequences pass through unchanged, byte
    // for byte.
    const Case cases[] = {
        {"plain text stays", "report 2024.pdf", "report 2024.pdf"},
        {"other scripts stay", "\u00e9t\u00e9 \u65e5\u672c \U0001F600",
         "\u00e9t\u00e9 \u65e5\u672c \U0001F600"},
        {"escape sequence and bell", "a\x1b[31mb\x07", "a" + s + "[31mb" + s},
        {"line breaks and tab", "a\nb\rc\td", "a" + s + "b" + s + "c" + s + "d"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a" + s + "b" + s},
        {"C1 controls", "a\u0085b\u009b", "a" + s + "b" + s},
        {"right-to-left override disguising an extension", "photo\u202Egnp.exe",
         "photo" + s + "gnp.exe"},
        {"every bidirectional formatting character",
         "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069",
         s + s + s + s + s + s + s + s + s + s + s},
        {"line and paragraph separators", "a\u2028b\u2029", "a" + s + "b" + s},
        {"neighbours of the replaced ranges stay", "\u00a0\u200d\u2010\u2065\u206a\u061b",
         "\u00a0\u200d\u2010\u2065\u206a\u061b"},
        {"invalid UTF-8 stays byte for byte", "\xff\xfe\xc3", "\xff\xfe\xc3"},
        {"a cut sequence at the end stays", "a\xe2\x80", "a\xe2\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withVisibleControls(c.text), c.expected) << c.name;
    }
}

}  // namespace
