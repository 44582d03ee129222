/*
 * Exercises TransferFile's two JSON forms and its derived values. The full form, read by fromJson,
 * carries local members such as root, uri, thumb, save_path and the status. The peer form, written
 * by toPeerJson and read by fromPeerJson, carries only uid, tid, shareid, total, file_name and
 * mime, so members a peer sends beyond those cannot set local paths or progress. progress() and
 * relPath() are checked against tables of edge values.
 */
#include "core/records/transferfile.h"
#include "core/util/idcheck.h"

#include <gtest/gtest.h>

namespace {

// A file whose local members all differ from their defaults, so it shows what the peer form leaves
// out.
TransferFile sampleFile() {
    TransferFile f("0f8fad5b-d9cb-469f-a165-70867728950e", "sub", "file:///s/a.txt",
                   "file:///t/a_thumb.png", "a.txt", "text/plain", 200);
    f.shareid = "share";
    f.save_path = "/save/a.txt";
    f.st.status = 1;
    f.st.offset = 200;
    f.st.error = "e";
    return f;
}

TEST(TransferFile, ConstructorMakesFreshIds) {
    const TransferFile a("t", "", "u", "", "n", "m", 1);
    const TransferFile b("t", "", "u", "", "n", "m", 1);
    EXPECT_TRUE(isValidId(a.uid));
    EXPECT_NE(a.uid, b.uid);
    EXPECT_EQ(a.shareid, "");
    EXPECT_EQ(a.save_path, "");
    // A new file starts with a default status, so its progress depends only on offset and total.
    EXPECT_EQ(a.st, TransferFileStatus{});
}

TEST(TransferFile, PeerFormCarriesOnlySixMembers) {
    const TransferFile f = sampleFile();
    EXPECT_EQ(
        f.toPeerJson().toJsonString(),
        "{ \"uid\": \"" + f.uid +
            R"(", "tid": "0f8fad5b-d9cb-469f-a165-70867728950e", "shareid": "share", "total": 200, "file_name": "a.txt", "mime": "text\/plain" })");
}

TEST(TransferFile, FullReaderTakesLocalMembersAndLeavesOthers) {
    TransferFile f;
    f.st.remote = true;
    f.st.desc = "kept";
    // offset arrives as the string "77" and still reads as 77. remote and desc are absent from the
    // input and keep the values set above.
    f.fromJson(JsonValue::parse(
        R"({"uid":"u","tid":"t","shareid":"s","status":-1,"error":"boom","root":"r","uri":"u2",
            "thumb":"th","offset":"77","total":100,"save_path":"/p","file_name":"f","mime":"m"})"));
    EXPECT_EQ(f.uid, "u");
    EXPECT_EQ(f.st.status, -1);
    EXPECT_EQ(f.st.error, "boom");
    EXPECT_EQ(f.root, "r");
    EXPECT_EQ(f.uri, "u2");
    EXPECT_EQ(f.thumb, "th");
    EXPECT_EQ(f.st.offset, 77);
    EXPECT_EQ(f.total, 100);
    EXPECT_EQ(f.save_path, "/p");
    EXPECT_TRUE(f.st.remote);
    EXPECT_EQ(f.st.desc, "kept");
}

TEST(TransferFile, PeerReaderIgnoresPlantedMembers) {
    TransferFile f;
    // Besides the six peer members, the input holds paths, a status, an offset and an error. The
    // reader must leave all of them at their defaults.
    f.fromPeerJson(JsonValue::parse(
        R"({"uid":"u","tid":"t","shareid":"s","total":5,"file_name":"n","mime":"m",
            "root":"/etc","uri":"file:///etc/passwd","thumb":"file:///x","save_path":"/etc/passwd",
            "status":1,"offset":5,"error":"planted"})"));
    EXPECT_EQ(f.uid, "u");
    EXPECT_EQ(f.tid, "t");
    EXPECT_EQ(f.shareid, "s");
    EXPECT_EQ(f.total, 5);
    EXPECT_EQ(f.file_name, "n");
    EXPECT_EQ(f.mime, "m");
    EXPECT_EQ(f.root, "");
    EXPECT_EQ(f.uri, "");
    EXPECT_EQ(f.thumb, "");
    EXPECT_EQ(f.save_path, "");
    EXPECT_EQ(f.st, TransferFileStatus{});
}

TEST(TransferFile, ProgressTable) {
    struct Case {
        int32_t status;
        int64_t offset;
        int64_t total;
        int64_t progress;
    };
    // By the table, any nonzero status gives 100 whatever the offset, and a running file whose
    // total is 0 or below gives 99. Otherwise the result is offset * 100 / total without overflow,
    // held at 99 before the end: 50/200 gives 25, 199/200 gives 99, 400/200 gives 200. INT64_MAX/1
    // stays INT64_MAX, and 2^40 of 2^41 gives 50.
    const Case cases[] = {{-1, 0, 100, 100},
                          {1, 0, 100, 100},
                          {0, 0, 0, 99},
                          {0, 5, -1, 99},
                          {0, 50, 200, 25},
                          {0, 199, 200, 99},
                          {0, 400, 200, 200},
                          {0, int64_t{1} << 40, int64_t{1} << 41, 50},
                          // offsets reported by a peer that would overflow offset * 100
                          {0, INT64_MAX, 1, INT64_MAX},
                          {0, INT64_MAX, INT64_MAX, 100},
                          {0, INT64_MIN, 1, INT64_MIN}};
    for (const Case& c : cases) {
        TransferFile f;
        f.st.status = c.status;
        f.st.offset = c.offset;
        f.total = c.total;
        EXPECT_EQ(f.progress(), c.progress) << c.status << " " << c.offset << "/" << c.total;
    }
}

TEST(TransferFile, RelPathTable) {
    struct Case {
        const char* root;
        const char* name;
        const char* rel;
    };
    // A name is joined to root with "/" only when root is not empty. As the table shows, ":"
    // becomes %3a and "/" becomes %2f, the names "CON" and ".." are encoded letter by letter so
    // they cannot act as special names, and a plain name stays unchanged.
    const Case cases[] = {{"a/b", "x:y", "a/b/x%3ay"},
                          {"", "CON", "%43%4f%4e"},
                          {"", "plain.txt", "plain.txt"},
                          {"dir", "..", "dir/%2e%2e"},
                          {"", "../up", "..%2fup"}};
    for (const Case& c : cases) {
        TransferFile f;
        f.root = c.root;
        f.file_name = c.name;
        EXPECT_EQ(f.relPath(), c.rel);
    }
}

}  // namespace
