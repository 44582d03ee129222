/*
 * Tests ServerInfo records: JSON output with the password shown, masked or left out, and forgiving
 * parsing. Most tests cover me(), which keeps the record in the server file in a per-test data
 * directory. me() creates the record with defaults on first use, replaces a damaged file with a
 * new identity, reads again after outside changes, and keeps its last record when the file cannot
 * be read. saveMe writes the real password and must never race me() into making a new id.
 */
#include "core/records/serverinfo.h"
#include "core/records/appdatadir.h"
#include "core/util/idcheck.h"
#include "platform/atomicfile.h"
#include "tests/support/datadirguard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <filesystem>
#include <thread>

namespace {

// A fixed record whose name contains "/" so the escaping shows in JSON.
ServerInfo sample(const std::string& pwd) {
    ServerInfo info;
    info.uid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    info.name = "Desk/1";
    info.pwd = pwd;
    info.type = "mac";
    info.port = 20168;
    return info;
}

TEST(ServerInfoJson, PasswordMemberTable) {
    struct Case {
        std::string pwd;
        ServerInfo::Pwd form;
        std::string json;
    };
    const Case cases[] = {
        {"", ServerInfo::Pwd::Real,
         R"({ "uid": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Desk\/1", "type": "mac", "port": 20168 })"},
        {"", ServerInfo::Pwd::Hidden,
         R"({ "uid": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Desk\/1", "type": "mac", "port": 20168 })"},
        {"s3cret", ServerInfo::Pwd::Hidden,
         R"({ "uid": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Desk\/1", "type": "mac", "pwd": "*", "port": 20168 })"},
        {"s3cret", ServerInfo::Pwd::Real,
         R"({ "uid": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Desk\/1", "type": "mac", "pwd": "s3cret", "port": 20168 })"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sample(c.pwd).toJson(c.form).toJsonString(), c.json);
    }
}

TEST(ServerInfoJson, FromJsonConvertsForgivingly) {
    struct Case {
        const char* port;
        int32_t expected;
    };
    // fromJson uses JsonValue's readings: "abc" gives 0 and true gives 1. It does no range check,
    // so 70000 stays 70000.
    const Case cases[] = {{R"("20168")", 20168}, {R"("abc")", 0}, {"true", 1}, {"70000", 70000}};
    for (const Case& c : cases) {
        const auto json =
            JsonValue::parse(std::string(R"({"uid":"u","pwd":"*","port":)") + c.port + "}");
        const ServerInfo info = ServerInfo::fromJson(json);
        EXPECT_EQ(info.port, c.expected) << c.port;
        EXPECT_EQ(info.pwd, "*");
        EXPECT_EQ(info.name, "");
    }
    const ServerInfo round = ServerInfo::fromJson(sample("pw").toJson(ServerInfo::Pwd::Real));
    EXPECT_EQ(round, sample("pw"));
}

class ServerInfoMe : public ::testing::Test {
protected:
    // Each test gets its own data directory from the guard, so the file starts out absent.
    std::string serverFile() const { return m_guard.dataDir() + "/server"; }
    DataDirGuard m_guard;
};

TEST_F(ServerInfoMe, FirstCallCreatesDefaultsAndSecondKeepsThem) {
    const ServerInfo first = ServerInfo::me();
    EXPECT_TRUE(isValidId(first.uid));
    EXPECT_EQ(first.name, localServerName());
    EXPECT_EQ(first.type, "mac");
    EXPECT_EQ(first.pwd, "");
    EXPECT_EQ(first.port, 20168);
    const std::string text = readTextFile(serverFile());
    // The fresh record has an empty password, so no pwd key is written.
    EXPECT_EQ(text.find("pwd"), std::string::npos) << text;
    EXPECT_EQ(ServerInfo::me().uid, first.uid);
    struct stat st {};
    ASSERT_EQ(::stat(serverFile().c_str(), &st), 0);
    // The record file holds the password, so it is owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServerInfoMe, PortOutOfRangeReadsAsDefaultWithoutRewrite) {
    for (const char* port : {"0", "70000", "-1"}) {
        const std::string text =
            std::string(R"({ "uid": "u1", "name": "n", "type": "win", "port": )") + port + " }";
        writeTextFile(serverFile(), text);
        const ServerInfo me = ServerInfo::me();
        // Ports 0, 70000 and -1 read as 20168. The check at the end shows the file is left as
        // written.
        EXPECT_EQ(me.port, 20168) << port;
        EXPECT_EQ(me.uid, "u1");
        EXPECT_EQ(me.type, "win");
        EXPECT_EQ(readTextFile(serverFile()), text);
    }
}

TEST_F(ServerInfoMe, DamagedFileGetsAFreshIdentity) {
    // Text that does not parse, a record without uid, an empty file and an array all count as
    // damaged; even the old password is dropped.
    for (const char* text : {"not json", R"({ "name": "x", "pwd": "old" })", "", "[1,2]"}) {
        writeTextFile(serverFile(), text);
        const ServerInfo me = ServerInfo::me();
        EXPECT_TRUE(isValidId(me.uid)) << text;
        EXPECT_EQ(me.pwd, "") << text;
        // The new identity is written back, so reading the file gives the same uid.
        EXPECT_EQ(ServerInfo::fromJson(JsonValue::parse(readTextFile(serverFile()))).uid, me.uid);
    }
}

TEST_F(ServerInfoMe, StoredValuesAreKeptEvenWhenEmpty) {
    writeTextFile(serverFile(), R"({ "uid": "u2", "type": "", "port": 5000 })");
    const ServerInfo me = ServerInfo::me();
    EXPECT_EQ(me.uid, "u2");
    // A missing name reads as empty and a stored empty type stays empty; neither is replaced by a
    // default.
    EXPECT_EQ(me.name, "");
    EXPECT_EQ(me.type, "");
    EXPECT_EQ(me.port, 5000);
}

TEST_F(ServerInfoMe, SaveMeWritesTheRealPassword) {
    ServerInfo me = ServerInfo::me();
    me.pwd = "open sesame";
    ASSERT_TRUE(ServerInfo::saveMe(me));
    EXPECT_NE(readTextFile(serverFile()).find("\"pwd\": \"open sesame\""), std::string::npos);
    EXPECT_EQ(ServerInfo::me().pwd, "open sesame");
}

TEST_F(ServerInfoMe, ChangesMadeByOthersShowInTheNextCall) {
    // The record is kept between calls while the file stays as it was; a file
    // written anew (as every writer here does, by renaming) or edited to
    // another length is read again.
    const auto record = [](const char* name) {
        // "first" and "other" have the same length, so replacing one by the other leaves the size
        // unchanged.
        return std::string(R"({ "uid": "u3", "name": ")") + name + R"(", "port": 5000 })";
    };
    writeTextFile(serverFile(), record("first"));
    ASSERT_EQ(ServerInfo::me().name, "first");
    ASSERT_TRUE(platform::writeFileAtomically(serverFile(), record("other"), 0600));
    EXPECT_EQ(ServerInfo::me().name, "other") << "replaced, same length";
    writeTextFile(serverFile(), record("longer name"));
    EXPECT_EQ(ServerInfo::me().name, "longer name") << "edited in place";
    ServerInfo mine = ServerInfo::me();
    mine.name = "saved";
    ASSERT_TRUE(ServerInfo::saveMe(mine));
    EXPECT_EQ(ServerInfo::me().name, "saved");
    std::filesystem::remove(serverFile());
    // With the file gone, the remembered record is not reused; a new id is made.
    EXPECT_NE(ServerInfo::me().uid, "u3") << "a removed file gives a new identity";
}

// A directory in place of the file: it exists, but reading it fails (as with
// no descriptors left or an I/O error).
void makeUnreadable(const std::string& file) {
    // Keeps the saved record aside under another name, so the path now exists but cannot be read
    // as a file.
    std::filesystem::rename(file, file + ".away");
    std::filesystem::create_directory(file);
}

TEST_F(ServerInfoMe, UnreadableFileKeepsTheLastRecordAndItsPassword) {
    ServerInfo saved = ServerInfo::me();
    saved.pwd = "secret";
    ASSERT_TRUE(ServerInfo::saveMe(saved));
    makeUnreadable(serverFile());
    // The remembered record, password included, is returned and the directory is left in place.
    EXPECT_EQ(ServerInfo::me(), saved);
    ASSERT_TRUE(ServerInfo::meIfReadable().has_value());
    EXPECT_EQ(ServerInfo::meIfReadable()->pwd, "secret");
    EXPECT_TRUE(std::filesystem::is_directory(serverFile()));
}

TEST_F(ServerInfoMe, UnreadableFileWithNoEarlierRecordGivesNoneAndChangesNothing) {
    // Creates the data directory first so the blocking directory can be made inside it.
    appDataDir();
    std::filesystem::create_directory(serverFile());
    EXPECT_FALSE(ServerInfo::meIfReadable().has_value());
    EXPECT_TRUE(isValidId(ServerInfo::me().uid)) << "me() still answers";
    EXPECT_TRUE(std::filesystem::is_directory(serverFile()));
    // me() answers with a new identity but writes nothing, so the directory stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(serverFile()));
}

TEST_F(ServerInfoMe, ConcurrentMeAndSaveMeNeverMakeANewId) {
    const ServerInfo original = ServerInfo::me();
    std::atomic<bool> stop{false};
    std::atomic<int> wrongIds{0};
    std::thread writer([&] {
        ServerInfo me = original;
        // 300 saves while the reader polls me(); a reader that saw a half-written file would make
        // a new uid and be counted.
        for (int i = 0; i < 300; ++i) {
            me.name = "name " + std::to_string(i);
            ServerInfo::saveMe(me);
        }
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            if (ServerInfo::me().uid != original.uid) {
                ++wrongIds;
            }
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(wrongIds.load(), 0);
    EXPECT_EQ(ServerInfo::me().uid, original.uid);
}

}  // namespace
