/*
 * Tests for pathutil::encodeFileNameWin, lastComponent and regexReplaceWithCallback. The encoder
 * produces a single file name that is allowed on Windows. It writes bytes as lowercase %xx, keeps
 * non-ASCII text as it is, and encodes every character of a name that exactly matches a reserved
 * device name. The callback replacer builds its output from the callback's result for each match.
 */
#include "core/util/pathutil.h"
#include "core/util/regexreplace.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(EncodeFileNameWin, Table) {
    struct Case {
        std::string name;
        std::string encoded;
    };
    // Only an exact device name is fully encoded; "CON.txt" and "con1" stay as they are. "." and
    // ".." are encoded completely, while "..." is kept. '%' becomes "%25", so a literal "%2e" in a
    // name cannot be confused with an encoded dot.
    const Case cases[] = {
        {"con", "%63%6f%6e"},
        {"CON", "%43%4f%4e"},
        {"CLOCK$", "%43%4c%4f%43%4b%24"},
        {"com9", "%63%6f%6d%39"},
        {"lpt1", "%6c%70%74%31"},
        {"LPT2", "LPT2"},
        {"CON.txt", "CON.txt"},
        {"con1", "con1"},
        {"a:b?.txt", "a%3ab%3f.txt"},
        {"50%", "50%25"},
        {"dir/file", "dir%2ffile"},
        {"back\\slash", "back%5cslash"},
        {"<>|*\"", "%3c%3e%7c%2a%22"},
        {"line\nfeed\r\ttab", "line%0afeed%0d%09tab"},
        {"", ""},
        {"Grüße 写真.jpg", "Grüße 写真.jpg"},
        {".", "%2e"},
        {"..", "%2e%2e"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {std::string("nul\0byte", 8), "nul%00byte"},
        {"../escape", "..%2fescape"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathutil::encodeFileNameWin(c.name), c.encoded) << c.name;
    }
}

TEST(EncodeFileNameWin, ResultIsAlwaysOneSafeComponent) {
    // These are inputs meant to escape or break a path. Whatever the input, the output must be one
    // component with no slash or NUL and must not be a dot name.
    const std::string hostile[] = {".", "..", "/", "a/../b", "\\..\\", std::string(1, '\0'), "~"};
    for (const std::string& name : hostile) {
        const std::string encoded = pathutil::encodeFileNameWin(name);
        EXPECT_EQ(encoded.find('/'), std::string::npos) << name;
        EXPECT_EQ(encoded.find('\0'), std::string::npos) << name;
        EXPECT_NE(encoded, ".");
        EXPECT_NE(encoded, "..");
    }
}

TEST(LastComponent, TrailingSlashesIgnored) {
    struct Case {
        std::string path;
        std::string last;
    };
    // Trailing slashes are dropped before taking the last part. "/" and "" both have no last
    // component and give "".
    const Case cases[] = {
        {"/a/b.txt", "b.txt"}, {"/a/b/", "b"}, {"/a/b//", "b"}, {"b", "b"}, {"/", ""}, {"", ""},
        {"/b", "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathutil::lastComponent(c.path), c.last) << c.path;
    }
}

TEST(RegexReplaceWithCallback, ReplacesEveryMatchInOrder) {
    const std::regex digits("[0-9]+");
    int calls = 0;
    const auto bracket = [&calls](const std::smatch& m) {
        ++calls;
        return "<" + m.str(0) + ">";
    };
    EXPECT_EQ(regexReplaceWithCallback("a1b22c", digits, bracket), "a<1>b<22>c");
    EXPECT_EQ(regexReplaceWithCallback("12", digits, bracket), "<12>");
    // Three calls: two matches in "a1b22c" and one in "12". The calls after this check find no
    // match, so they would not change the count.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(regexReplaceWithCallback("no match", digits, bracket), "no match");
    EXPECT_EQ(regexReplaceWithCallback("", digits, bracket), "");
}

TEST(RegexReplaceWithCallback, EmptyCallbackThrowsAtFirstMatch) {
    const std::regex digits("[0-9]");
    const std::function<std::string(const std::smatch&)> empty;
    // The empty function is only called when there is a match, so text with no digit comes back
    // unchanged and does not throw.
    EXPECT_EQ(regexReplaceWithCallback("abc", digits, empty), "abc");
    EXPECT_THROW(regexReplaceWithCallback("a1", digits, empty), std::bad_function_call);
}

}  // namespace
