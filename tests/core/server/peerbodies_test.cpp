/*
 * Tests the peer message helpers in peerbodies: which subpaths are refused, that bodies which are
 * not JSON objects parse to defaults, how a progress message fills a TransferFileStatus, and how
 * JSON tokens are counted up to a limit. Most tests run a table of cases so one failure names its
 * input.
 */
#include "core/server/peerbodies.h"

#include <gtest/gtest.h>

namespace {

TEST(PeerBodies, SubpathsThatCouldLeaveTheFolderAreUnsafe) {
    struct Case {
        std::string subpath;
        bool safe;
    };
    // By these expectations, a subpath is unsafe when it is absolute, has a component that is
    // exactly "." or "..", has an empty component, contains a backslash or contains a NUL byte.
    // Dots inside a longer name, like "..a" or "...", are allowed.
    const Case cases[] = {
        {"", true},
        {"a", true},
        {"a/b/c.txt", true},
        {"..a/b..", true},
        {"a/.hidden", true},
        {"...", true},
        {"/", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {".", false},
        {"./a", false},
        {"a/./b", false},
        {"a//b", false},
        {"a/", false},
        {"a\\..\\..\\x", false},
        {"a\\b", false},
        {std::string("a\0/../x", 7), false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        // The subpath is quoted in the failure message so the empty case still shows.
        EXPECT_EQ(peerbodies::isSafeSubpath(c.subpath), c.safe) << '"' << c.subpath << '"';
    }
}

TEST(PeerBodies, BodiesThatAreNotObjectsReadAsEmpty) {
    // The bodies cover empty text, text that is not JSON, valid JSON that is not an object (array,
    // string, number) and a truncated object. Every parser must then return its default.
    for (const std::string body : {"", "not json", "[1, 2]", "\"text\"", "42", "{"}) {
        SCOPED_TRACE(body);
        const peerbodies::FileRead read = peerbodies::parseFileRead(body);
        EXPECT_EQ(read.tid, "");
        EXPECT_EQ(read.offset, 0);
        const peerbodies::Progress progress = peerbodies::parseProgress(body);
        EXPECT_EQ(progress.fid, "");
        EXPECT_EQ(progress.status, TransferFileStatus{});
        EXPECT_FALSE(peerbodies::parseNotif(body).accept);
        EXPECT_EQ(peerbodies::parseTaskOffer(body).task.uid, "");
        EXPECT_FALSE(peerbodies::parseShareReq(body).wellFormed);
        EXPECT_EQ(peerbodies::parseTaskId(body), "");
    }
}

TEST(PeerBodies, ProgressMapsTheMessageOntoAFileStatus) {
    // The offset 8589934592 is 2^33, past any 32-bit range, so this checks that the offset keeps
    // 64 bits. Only "err" feeds the status; the "error" key is ignored.
    const peerbodies::Progress progress = peerbodies::parseProgress(
        R"({ "tid": "t", "fid": "f", "status": -1, "remote": true, "offset": 8589934592,
             "err": "disk full", "desc": "1/2", "error": "ignored" })");
    EXPECT_EQ(progress.tid, "t");
    EXPECT_EQ(progress.fid, "f");
    EXPECT_EQ(progress.status, (TransferFileStatus{-1, true, 8589934592, "disk full", "1/2"}));
}

TEST(PeerBodies, TokensAreCountedAsTheParserWouldMakeThem) {
    struct Case {
        std::string text;
        size_t tokens;
    };
    // Worked example: { "tid": "a", "offset": 12 } counts the object, two keys and two values,
    // which gives 5. An unterminated string still counts as one token. Each of the two bare words
    // in "not json" counts as one, so the text is counted, not validated.
    const Case cases[] = {
        {"", 0},
        {"{}", 1},
        {R"({ "tid": "a", "offset": 12 })", 5},
        {R"([ true, false, null, -1.5e+3 ])", 5},
        // Brackets, quotes and escapes inside a string are the string's.
        {R"({ "a": "{[\"]}\\" })", 3},
        {R"({ "unterminated": "abc)", 3},
        {"[[[[]]]]", 4},
        {"not json", 2},
    };
    for (const Case& c : cases) {
        // A limit of 100 is above every count in the table.
        EXPECT_EQ(peerbodies::countJsonTokens(c.text, 100), c.tokens) << c.text;
    }
    // Counting stops just past the limit, however long the text.
    EXPECT_EQ(peerbodies::countJsonTokens(std::string(100000, '['), 10), 11u);
}

}  // namespace
