#include "engine/folderdownload.h"
#include "core/store/sqlite3db.h"
#include "core/store/taskdirfiledb.h"
#include "core/store/transfertaskdb.h"
#include "core/util/fileurl.h"
#include "engine/filedownload.h"
#include "engine/taskstart.h"
#include "engine/thumbnails.h"
#include "engine/urlbookmarks.h"
#include "tests/engine/receivetesting.h"
#include "tests/support/testimages.h"
#include "tests/support/treesnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FolderDownloadTest : public ReceiveTest {
protected:
    // The folder's status as the table holds it.
    TransferFileStatus folderStatus(const Transfer& transfer, const std::string& name) {
        return fileOf(transfer.key(), transfer.file(name).uid).st;
    }
    // Every regular file below `root`, by its path relative to it, with its digest.
    static std::map<std::string, std::string> digestsBelow(const std::string& root) {
        std::map<std::string, std::string> digests;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                digests[fs::relative(entry.path(), root).string()] =
                    sha256OfFile(entry.path().string());
            }
        }
        return digests;
    }
};

// A tree of 200 small files in nested folders, with an empty folder: every
// file arrives with its content, the folder ends as one done file, and its
// progress reached the sender in a few reports rather than one per entry.
TEST_F(FolderDownloadTest, TreeOfManyFilesArrivesWhole) {
    constexpr int kFolders = 20;
    constexpr int kFilesPerFolder = 10;
    constexpr size_t kFiles = kFolders * kFilesPerFolder;
    int64_t bytes = 0;
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const int n = d * kFilesPerFolder + f;
            const std::string relative = "tree/d" + std::to_string(d) +
                                         (f % 5 == 0 ? "/deep" : "") + "/f" + std::to_string(f) +
                                         ".txt";
            const std::string content =
                patternBytes(static_cast<size_t>(16 + n % 200), static_cast<uint32_t>(n));
            writeSource(relative, content);
            bytes += static_cast<int64_t>(content.size());
        }
    }
    fs::create_directories(m_sources.file("tree/empty"));
    const Transfer transfer = makeTransfer({m_sources.file("tree")});

    const auto started = std::chrono::steady_clock::now();
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    const TransferFileStatus st = folderStatus(transfer, "tree");
    EXPECT_EQ(st.status, 1) << st.error;
    EXPECT_EQ(st.offset, bytes);
    const auto received = digestsBelow(saved("tree"));
    EXPECT_EQ(received.size(), kFiles);
    EXPECT_TRUE(received == digestsBelow(m_sources.file("tree"))) << "every file, with its content";
    EXPECT_TRUE(fs::is_directory(saved("tree/empty")));

    const std::string fid = transfer.file("tree").uid;
    ASSERT_TRUE(waitUntil([&] {
        const auto reports = m_sender.reportsOf(fid);
        return !reports.empty() && reports.back().status == 1;
    }));
    // The first report, one per interval after it (the interval counts whole
    // seconds, so two seconds apart at the least) and the last: a slow
    // machine's longer download may make more, never one per entry.
    const auto took =
        std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    static_assert(kFolderReportIntervalSeconds >= 3);
    EXPECT_LE(m_sender.reportsOf(fid).size(), static_cast<size_t>(took.count()) / 2 + 3)
        << "reports are spaced, not one per entry";
}

// An empty folder is done as soon as its listing arrives.
TEST_F(FolderDownloadTest, EmptyFolderIsDoneAtOnce) {
    fs::create_directories(m_sources.file("nothing"));
    const Transfer transfer = makeTransfer({m_sources.file("nothing")});
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    EXPECT_EQ(folderStatus(transfer, "nothing"), (TransferFileStatus{1, false, 0, "", ""}));
    EXPECT_TRUE(fs::is_directory(saved("nothing")));
}

// Entries are recorded done before they get their name, and other entries
// may finish meanwhile: the folder is reported only once every entry is
// named, so "done" never arrives while a file still has its temporary name,
// and a move that fails late fails the folder instead of being lost behind
// a "done" reported before it.
TEST_F(FolderDownloadTest, FolderIsReportedOnlyOnceEveryEntryIsNamed) {
    struct Case {
        const char* what;
        bool moveFails;
        int32_t expected;
    };
    const Case cases[] = {
        {"the last move is slow", false, TransferFileStatus::kDone},
        {"the last move fails", true, TransferFileStatus::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_saves.str());
        fs::create_directories(m_saves.str());
        fs::remove_all(m_sources.file("tree"));
        writeSource("tree/late.txt", "named last");
        for (int i = 0; i < 6; ++i) {
            writeSource("tree/f" + std::to_string(i) + ".txt", "named first");
        }
        const Transfer transfer = makeTransfer({m_sources.file("tree")});
        const std::string fid = transfer.file("tree").uid;
        const std::string late =
            saved("tree/" + entryTemporaryNameOf(transfer, "tree", "late.txt"));
        const auto reported = [this, fid] {
            const auto reports = m_sender.reportsOf(fid);
            return !reports.empty() && reports.back().status != 0;
        };
        const auto othersNamed = [this] {
            for (int i = 0; i < 6; ++i) {
                if (!fs::exists(saved("tree/f" + std::to_string(i) + ".txt"))) {
                    return false;
                }
            }
            return true;
        };
        auto reportedBeforeNamed = std::make_shared<std::atomic<bool>>(false);
        setBeforeNamingHookForTesting([&, reportedBeforeNamed](const std::string& temporary) {
            if (temporary != late) {
                return;
            }
            // Every other entry finishes while this one waits for its move.
            waitUntil(othersNamed, 10s);
            reportedBeforeNamed->store(waitUntil(reported, 1s));
            if (c.moveFails) {
                fs::remove(temporary);
            }
        });
        const bool ended = runToEnd(transfer);
        setBeforeNamingHookForTesting(nullptr);
        ASSERT_TRUE(ended);
        EXPECT_FALSE(reportedBeforeNamed->load()) << "reported while an entry was being named";
        EXPECT_TRUE(othersNamed());
        const TransferFileStatus st = folderStatus(transfer, "tree");
        EXPECT_EQ(st.status, c.expected) << st.error;
        ASSERT_TRUE(waitUntil(reported));
        EXPECT_EQ(m_sender.reportsOf(fid).back().status, c.expected);
        EXPECT_EQ(fs::exists(saved("tree/late.txt")), !c.moveFails);
    }
}

// One entry fails: the folder fails with that entry's reason. The next start
// retries the failed entry and everything still pending, and completes.
TEST_F(FolderDownloadTest, EntryFailureThenRestartCompletesTheFolder) {
    m_sender.setChunkSize(kSmallChunk);
    const std::string big = patternBytes(3 * kSmallChunk + 9, 8);
    writeSource("box/a.txt", "a");
    writeSource("box/bad.txt", "bad");
    writeSource("box/sub/big.bin", big);
    const Transfer transfer = makeTransfer({m_sources.file("box")});
    auto failing = std::make_shared<std::atomic<bool>>(true);
    m_sender.setReadFault([failing](const FakeSender::Read& read, httplib::Response& res) {
        if (read.subpath != "bad.txt" || !failing->load()) {
            return false;
        }
        res.status = 500;
        res.set_content("Read error.", "text/plain");
        return true;
    });
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    TransferFileStatus st = folderStatus(transfer, "box");
    EXPECT_EQ(st.status, -1);
    EXPECT_EQ(st.error, "Read error.");
    EXPECT_FALSE(fs::exists(saved("box/bad.txt")));

    failing->store(false);
    tasksmrg_startTask(transfer.key());
    // The task ended before: the start must have run before its end is awaited.
    ASSERT_TRUE(drainTaskQueue());
    ASSERT_TRUE(waitForEnd(transfer));
    st = folderStatus(transfer, "box");
    EXPECT_EQ(st.status, 1) << st.error;
    EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 0);
    EXPECT_EQ(readTextFile(saved("box/a.txt")), "a");
    EXPECT_EQ(readTextFile(saved("box/bad.txt")), "bad");
    EXPECT_EQ(sha256OfFile(saved("box/sub/big.bin")), sha256Hex(big));
}

// A folder's database cut while it was made (an older version ran its
// script statement by statement) lacks part of its schema; the next start
// makes it anew, lists the folder again and completes it.
TEST_F(FolderDownloadTest, ADatabaseCutWhileMadeIsMadeAnewAtTheNextStart) {
    const std::string context =
        "create table context (finished INTEGER NOT NULL DEFAULT 0, failed INTEGER NOT NULL "
        "DEFAULT 0, error VARCHAR, desc VARCHAR, dt INTEGER);";
    const std::string allButTheTrigger =
        context +
        "insert into context(finished) values(0);"
        "create table dirtask (subpath VARCHAR PRIMARY KEY, isdir INTEGER, status INTEGER, "
        "total INTEGER, offset INTEGER, error VARCHAR);"
        "create index idx_dirtask_status on dirtask(status);";
    struct Case {
        const char* what;
        std::string statements;
    };
    const Case cases[] = {
        {"an empty file", ""},
        {"cut after its first statement", context},
        {"cut before its trigger", allButTheTrigger},
    };
    writeSource("box/a.txt", "a");
    writeSource("box/sub/b.txt", "b");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(saved("box"));
        const Transfer transfer = makeTransfer({m_sources.file("box")});
        const std::string path = taskDirFileDbPath(
            transfer.received.uid, TransferTaskDb::Direction::Receive, transfer.file("box").uid);
        {
            Sqlite3DB cut;
            ASSERT_TRUE(cut.open(path, "", Sqlite3DB::kOpenCreate)) << cut.lastError();
            std::string error;
            ASSERT_EQ(cut.exec(c.statements.c_str(), &error), 0) << error;
        }

        tasksmrg_startTask(transfer.key());
        ASSERT_TRUE(waitForEnd(transfer));
        const TransferFileStatus st = folderStatus(transfer, "box");
        EXPECT_EQ(st.status, 1) << st.error;
        EXPECT_EQ(st.offset, 2);
        EXPECT_EQ(readTextFile(saved("box/a.txt")), "a");
        EXPECT_EQ(readTextFile(saved("box/sub/b.txt")), "b");
    }
}

// A listing is only a list of names to put below the save folder: a name
// that is not one plain file name refuses the listing, the folder fails with
// the reason, and nothing is written anywhere, outside the save folder or in it.
TEST_F(FolderDownloadTest, HostileListingNamesWriteNothing) {
    const std::vector<std::string> names = {"..",
                                            ".",
                                            "",
                                            "../escape",
                                            "a/b",
                                            "/abs",
                                            "back\\slash",
                                            std::string("nul\0x", 5),
                                            "sub/../../escape"};
    for (const bool inSubFolder : {false, true}) {
        for (const std::string& name : names) {
            for (const bool isdir : {false, true}) {
                SCOPED_TRACE("name \"" + name + "\"" + (isdir ? " as folder" : " as file") +
                             (inSubFolder ? " in a sub-folder" : " at the top"));
                TempDir outer;
                fs::create_directories(outer.file("a/b/save"));
                writeSource("box/sub/x.txt", "x");
                Transfer transfer = makeTransfer({m_sources.file("box")});
                transfer.receivedFiles[0].save_path = outer.file("a/b/save/box");
                storeReceived(transfer);
                ASSERT_TRUE(saveUrlBookmark(fileurl::fromPath(outer.file("a/b/save")),
                                            transfer.received.uid, transfer.received.uid,
                                            BookmarkSide::Receive));
                JsonValue hostile = JsonValue::newArray();
                JsonValue entry = JsonValue::newObject();
                entry.setString("subpath", name);
                entry.setBool("isdir", isdir);
                entry.setInt64("total", 5);
                hostile.append(entry);
                const std::string listing = hostile.toJsonString();
                m_sender.setReadFault(answerListings(listing, inSubFolder ? "sub" : ""));
                const TreeSnapshot before = TreeSnapshot::take(outer.path(), {"a/b/save/box"});
                tasksmrg_startTask(transfer.key());
                ASSERT_TRUE(waitForEnd(transfer));
                const TransferFileStatus st = folderStatus(transfer, "box");
                EXPECT_EQ(st.status, -1);
                EXPECT_EQ(st.error.rfind("Invalid file name in the folder listing: ", 0), 0u)
                    << st.error;
                const TreeSnapshot after = TreeSnapshot::take(outer.path(), {"a/b/save/box"});
                EXPECT_EQ(before, after) << before.diff(after);
                std::vector<std::string> inside;
                for (const auto& item :
                     fs::recursive_directory_iterator(outer.file("a/b/save/box"))) {
                    inside.push_back(
                        fs::relative(item.path(), outer.file("a/b/save/box")).string());
                }
                EXPECT_EQ(inside, inSubFolder ? std::vector<std::string>{"sub"}
                                              : std::vector<std::string>{});
                m_sender.setReadFault(nullptr);
            }
        }
    }
}

TEST_F(FolderDownloadTest, ListingThatIsNoArrayFailsTheFolder) {
    writeSource("box/a.txt", "a");
    const Transfer transfer = makeTransfer({m_sources.file("box")});
    m_sender.setReadFault(answerListings(R"({ "subpath": "a.txt", "isdir": false, "total": 1 })"));
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    const TransferFileStatus st = folderStatus(transfer, "box");
    EXPECT_EQ(st.status, -1);
    EXPECT_TRUE(st.remote);
    EXPECT_EQ(st.error, kInvalidListingError);
}

// A listing in which `names` are files of `total` bytes each.
std::string listingOf(const std::vector<std::string>& names, int64_t total, bool isdir = false) {
    JsonValue listing = JsonValue::newArray();
    for (const std::string& name : names) {
        JsonValue entry = JsonValue::newObject();
        entry.setString("subpath", name);
        entry.setBool("isdir", isdir);
        entry.setInt64("total", total);
        listing.append(entry);
    }
    return listing.toJsonString();
}

// A listing of `count` files "f0", "f1", ... of one byte each, written as text:
// built as JSON values, a hundred thousand entries cost more than the whole
// download they feed.
std::string listingOfFiles(int count) {
    std::string listing = "[";
    for (int i = 0; i < count; ++i) {
        listing += (i == 0 ? "{\"subpath\":\"f" : ",{\"subpath\":\"f") + std::to_string(i) +
                   "\",\"isdir\":false,\"total\":1}";
    }
    return listing + "]";
}

// A sender may list folders in folders without end, or any number of
// entries: the folder fails with the bound it passed, after a bounded
// number of listings, and keeps what it received.
TEST_F(FolderDownloadTest, ListingsAreBounded) {
    std::string deepest = "box";
    for (int level = 0; level < 64; ++level) {
        deepest += "/d";
    }
    struct Case {
        const char* what;
        std::string listing;  // every level lists this
        std::string error;
        size_t listings;
        std::string kept;  // received before the bound was passed
    };
    const Case cases[] = {
        {"endless levels", listingOf({"d"}, 0, true),
         "The folder is nested more than 64 levels deep.", 65, deepest},
        {"too many entries in a level", listingOfFiles(kMaxListingEntries + 1),
         "A level of the folder lists more than 100000 entries.", 1, "box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSource("box/a.txt", "a");
        const Transfer transfer = makeTransfer({m_sources.file("box")});
        m_sender.setReadFault(answerListings(c.listing));
        ASSERT_TRUE(runToEnd(transfer));
        const TransferFileStatus st = folderStatus(transfer, "box");
        EXPECT_EQ(st.status, -1);
        EXPECT_TRUE(st.remote);
        EXPECT_EQ(st.error, c.error);
        size_t listings = 0;
        for (const FakeSender::Read& read : m_sender.reads()) {
            listings += read.fid == transfer.file("box").uid ? 1 : 0;
        }
        EXPECT_EQ(listings, c.listings);
        EXPECT_TRUE(fs::is_directory(saved(c.kept)));
        EXPECT_FALSE(fs::exists(saved(c.kept + "/d"))) << "nothing past the bound";
        fs::remove_all(saved("box"));
    }
}

// Each entry of a folder is held to the size its listing announced. (Entries
// not started before the first failure wait for the next start.)
TEST_F(FolderDownloadTest, EntriesMustHoldTheSizesTheirListingAnnounced) {
    writeSource("box/small.txt", "ten bytes!");
    writeSource("box/big.txt", "five!");
    writeSource("box/right.txt", "right");
    const Transfer transfer = makeTransfer({m_sources.file("box")});
    JsonValue listing = JsonValue::parse(listingOf({"small.txt"}, 3));
    listing.append(JsonValue::parse(listingOf({"big.txt"}, 100)).at(0));
    listing.append(JsonValue::parse(listingOf({"right.txt"}, 5)).at(0));
    m_sender.setReadFault(answerListings(listing.toJsonString(), ""));
    ASSERT_TRUE(runToEnd(transfer));
    const TransferFileStatus st = folderStatus(transfer, "box");
    EXPECT_EQ(st.status, -1);
    const std::set<std::string> reasons = {
        "The other device sent more than the 3 bytes it announced.",
        "The file ended after 5 of the 100 bytes announced."};
    EXPECT_TRUE(reasons.count(st.error) == 1) << st.error;
    EXPECT_FALSE(fs::exists(saved("box/small.txt")));
    EXPECT_FALSE(fs::exists(saved("box/big.txt")));
}

// A received image gets its task thumbnail; an image inside a folder does not.
TEST_F(FolderDownloadTest, OnlyPlainReceivedImagesGetThumbnails) {
    ASSERT_TRUE(writeTestImage(writeSource("pic.png", ""), 512, 128));
    ASSERT_TRUE(writeTestImage(writeSource("album/inner.png", ""), 64, 64));
    const Transfer transfer = makeTransfer({m_sources.file("pic.png"), m_sources.file("album")});
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 2);

    const std::string taskDir =
        TransferTaskDb(TransferTaskDb::Direction::Receive).taskDir(transfer.received.uid);
    std::vector<std::string> thumbnails;
    for (const auto& item : fs::directory_iterator(taskDir)) {
        const std::string name = item.path().filename().string();
        if (name.find("_thumb.") != std::string::npos) {
            thumbnails.push_back(name);
        }
    }
    EXPECT_EQ(thumbnails, std::vector<std::string>{transfer.file("pic.png").uid + "_thumb.png"});
    const TestImageInfo thumb = readTestImage(taskDir + "/" + thumbnails.front());
    EXPECT_EQ(thumb.width, 256);
    EXPECT_EQ(thumb.height, 64);
}

}  // namespace
