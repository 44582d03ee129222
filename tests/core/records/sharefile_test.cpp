/*
 * Checks that a ShareFile made by its constructor gets a valid uid and survives a trip through its
 * JSON form, and how fromJson reads isFolder from strings, numbers or its absence. Each fromJson
 * call overwrites every field, so a record filled in by the constructor loses its uid.
 */
#include "core/records/sharefile.h"
#include "core/util/idcheck.h"

#include <gtest/gtest.h>

namespace {

TEST(ShareFile, ConstructorMakesIdAndJsonRoundTrips) {
    const ShareFile share("pics", "file:///home/u/pics", "inode/directory", "", true);
    EXPECT_TRUE(isValidId(share.uid));
    // The JSON text writes each slash as \/ and lists the members in a fixed order: uid, name,
    // uri, mime, thumb, isFolder.
    EXPECT_EQ(
        share.toJson().toJsonString(),
        "{ \"uid\": \"" + share.uid +
            R"(", "name": "pics", "uri": "file:\/\/\/home\/u\/pics", "mime": "inode\/directory", "thumb": "", "isFolder": true })");
    ShareFile back;
    back.fromJson(share.toJson());
    EXPECT_EQ(back, share);
}

TEST(ShareFile, IsFolderConversionTable) {
    struct Case {
        const char* value;
        bool isFolder;
    };
    // By this table, the strings "false", "FALSE" and "0" read as false, and every other string,
    // even "" or "no", reads as true. The number 0 reads as false and 1 as true.
    const Case cases[] = {{R"("false")", false}, {R"("FALSE")", false}, {R"("0")", false},
                          {R"("")", true},       {R"("no")", true},     {"1", true},
                          {"0", false},          {"true", true}};
    for (const Case& c : cases) {
        ShareFile share("n", "u", "m", "t", true);
        share.fromJson(JsonValue::parse(std::string(R"({"isFolder": )") + c.value + "}"));
        EXPECT_EQ(share.isFolder, c.isFolder) << c.value;
        EXPECT_EQ(share.uid, "") << "every field is overwritten";
    }
    ShareFile missing("n", "u", "m", "t", true);
    missing.fromJson(JsonValue::parse("{}"));
    // A missing isFolder member reads as false, not as the true the constructor set.
    EXPECT_FALSE(missing.isFolder);
}

}  // namespace
