#include "core/store/sharefilesdb.h"

#include "core/records/appdatadir.h"
#include "platform/uuid.h"
#include "tests/core/store/rawdb.h"
#include "tests/support/datadirguard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

ShareFile share(const std::string& name, bool isFolder) {
    return ShareFile(name, "file:///shared/" + name, isFolder ? "inode/directory" : "text/plain",
                     "", isFolder);
}

std::vector<std::string> listedNames() {
    std::vector<ShareFile> files;
    ShareFilesDb::files(files);
    std::vector<std::string> names;
    for (const ShareFile& file : files) {
        names.push_back(file.name);
    }
    return names;
}

// The connection lives for the whole process, so every test closes it on
// both ends: the next test has a data directory of its own.
class ShareFilesDbTest : public ::testing::Test {
protected:
    void SetUp() override { ShareFilesDb::close(); }
    void TearDown() override { ShareFilesDb::close(); }

    DataDirGuard m_guard;
};

TEST_F(ShareFilesDbTest, NewDeviceSharesNothingAndIsSwitchedOff) {
    EXPECT_FALSE(ShareFilesDb::enabled());
    EXPECT_TRUE(listedNames().empty());
    const std::string path = appDataDir() + "/share";
    ASSERT_TRUE(fs::exists(path));
    RawDb raw(path);
    EXPECT_EQ(raw.text("select group_concat(name) from (select name from sqlite_master where "
                       "type='table' order by name)"),
              "file,setting");
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
}

TEST_F(ShareFilesDbTest, SwitchSurvivesReopening) {
    for (const bool enable : {true, false, true}) {
        ShareFilesDb::setEnable(enable);
        EXPECT_EQ(ShareFilesDb::enabled(), enable);
        ShareFilesDb::close();
        EXPECT_EQ(ShareFilesDb::enabled(), enable);
        EXPECT_EQ(RawDb(appDataDir() + "/share").text("select val from setting"),
                  enable ? "1" : "0");
    }
}

TEST_F(ShareFilesDbTest, AddingTheSameIdAgainReplacesTheRow) {
    ShareFile file = share("first", false);
    ShareFilesDb::addFile(file);
    file.name = "second";
    file.uri = "file:///other";
    file.isFolder = true;
    ShareFilesDb::addFile(file);
    ShareFile read;
    ASSERT_TRUE(ShareFilesDb::fileByUid(file.uid, read));
    EXPECT_EQ(read, file);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"second"});
}

TEST_F(ShareFilesDbTest, ListsFoldersFirstThenNamesInByteOrder) {
    for (const ShareFile& file :
         {share("B", true), share("a", false), share("C", false), share("A", true)}) {
        ShareFilesDb::addFile(file);
    }
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"A", "B", "C", "a"}));
    std::vector<ShareFile> files = {ShareFile{}};
    ShareFilesDb::files(files);
    EXPECT_EQ(files.size(), 5u) << "appends to the list";
}

TEST_F(ShareFilesDbTest, LookUpAndRemove) {
    const ShareFile file = share("doc", false);
    ShareFilesDb::addFile(file);
    EXPECT_TRUE(ShareFilesDb::isFileUidExists(file.uid));
    EXPECT_TRUE(ShareFilesDb::isFileUriExists(file.uri));
    EXPECT_FALSE(ShareFilesDb::isFileUriExists("file:///elsewhere"));

    const std::string absent = platform::newUuid();
    EXPECT_FALSE(ShareFilesDb::isFileUidExists(absent));
    ShareFile untouched = share("untouched", true);
    const ShareFile before = untouched;
    EXPECT_FALSE(ShareFilesDb::fileByUid(absent, untouched));
    EXPECT_EQ(untouched, before);

    ShareFilesDb::removeByUid(file.uid);
    EXPECT_FALSE(ShareFilesDb::isFileUidExists(file.uid));
    EXPECT_FALSE(ShareFilesDb::isFileUriExists(file.uri));
}

// A share's id later names its folder of thumbnails.
TEST_F(ShareFilesDbTest, RefusesMalformedIds) {
    for (const std::string uid : {"", "..", "../x", "a/b"}) {
        SCOPED_TRACE(uid);
        ShareFile file = share("bad", false);
        file.uid = uid;
        ShareFilesDb::addFile(file);
        EXPECT_FALSE(ShareFilesDb::isFileUidExists(uid));
    }
    EXPECT_TRUE(listedNames().empty());
}

TEST_F(ShareFilesDbTest, UnopenableDatabaseIsReportedOnStandardError) {
    fs::create_directories(appDataDir() + "/share");
    CaptureStderr();
    EXPECT_FALSE(ShareFilesDb::open());
    const std::string printed = GetCapturedStderr();
    EXPECT_EQ(printed, "ShareFilesDb::open Error: unable to open database file\n");

    CaptureStderr();
    EXPECT_FALSE(ShareFilesDb::enabled());
    EXPECT_TRUE(listedNames().empty());
    ShareFile file;
    EXPECT_FALSE(ShareFilesDb::fileByUid(platform::newUuid(), file));
    ShareFilesDb::addFile(share("x", false));
    EXPECT_NE(GetCapturedStderr().find("ShareFilesDb::open Error: "), std::string::npos);
}

// Threads racing to the first use must open (and create) the database once;
// a second creation would fail its script and remove the file.
TEST_F(ShareFilesDbTest, RacingFirstUsesOpenOnce) {
    constexpr int kThreads = 16;
    std::vector<ShareFile> added;
    for (int i = 0; i < kThreads; ++i) {
        added.push_back(share("file" + std::to_string(100 + i), false));
    }
    CaptureStderr();
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            ShareFilesDb::addFile(added[i]);
            EXPECT_FALSE(ShareFilesDb::enabled());
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(listedNames().size(), static_cast<size_t>(kThreads));
}

}  // namespace
