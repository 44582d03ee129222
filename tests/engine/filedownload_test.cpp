#include "engine/filedownload.h"
#include "engine/downloadslots.h"
#include "engine/freename.h"
#include "engine/temporaryname.h"
#include "platform/uniquefd.h"
#include "platform/uuid.h"
#include "tests/engine/receivetesting.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <atomic>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

using FileDownloadTest = ReceiveTest;

// A stop that comes between two chunks (the handle dropped, or the client
// cancelled by the pool's abort) ends the download before its next request.
TEST_F(FileDownloadTest, StopBetweenChunksIsSeenBeforeTheNextRequest) {
    m_sender.setChunkSize(kSmallChunk);
    const std::string content = patternBytes(4 * kSmallChunk, 1);
    const Transfer transfer = makeTransfer({writeSource("clip.bin", content)});
    const std::string fid = transfer.file("clip.bin").uid;
    ServerInfo sender;
    sender.uid = m_sender.uid();

    struct Case {
        const char* what;
        std::function<void(std::shared_ptr<MarlquinHttpClientPool::Handler::P>&,
                           MarlquinHttpClient&)>
            stop;
    };
    const Case cases[] = {
        {"the run ends", [](auto& handle, MarlquinHttpClient&) { handle.reset(); }},
        {"the client is cancelled", [](auto&, MarlquinHttpClient& client) { client.cancel(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string temporary = saved(temporaryNameOf(transfer, "clip.bin"));
        fs::remove(temporary);
        const size_t readsBefore = m_sender.reads().size();
        auto handle = std::make_shared<MarlquinHttpClientPool::Handler::P>();
        ReceiveRun run{transfer.key(),
                       MarlquinUdpServer::ServerItem("127.0.0.1", m_sender.port(), sender), handle};
        run.temporaryKey = temporaryKeyOf(transfer);
        MarlquinHttpClient client;
        int progressCalls = 0;
        const DownloadItem item{fid, "", static_cast<int64_t>(content.size()), 0,
                                *receivePlace(m_saves.str(), this->saved("clip.bin"))};
        const TransferFileStatus st =
            downloadToFile(client, run, item, [&](const TransferFileStatus& progress) {
                ++progressCalls;
                EXPECT_EQ(progress.offset, kSmallChunk);
                c.stop(handle, client);
            });
        EXPECT_EQ(st.status, -1);
        EXPECT_EQ(st.offset, kSmallChunk);
        EXPECT_EQ(progressCalls, 1);
        EXPECT_EQ(m_sender.reads().size(), readsBefore + 1) << "no request after the stop";
        EXPECT_EQ(fs::file_size(temporary), static_cast<uintmax_t>(kSmallChunk));
        EXPECT_FALSE(fs::exists(this->saved("clip.bin")));
    }
}

// A run without a sender fails at once, without a request: a failure of
// this device (it found no sender), not one the other device reported.
TEST_F(FileDownloadTest, NoSenderFailsWithoutARequest) {
    const Transfer transfer = makeTransfer({writeSource("a.txt", "a")});
    const ReceiveRun run{
        transfer.key(), {}, std::make_shared<MarlquinHttpClientPool::Handler::P>()};
    MarlquinHttpClient client;
    TransferFileStatus st;
    EXPECT_EQ(readFileChecked(client, run, transfer.file("a.txt").uid, "", 0, st).status, -1);
    EXPECT_EQ(st.status, -1);
    EXPECT_FALSE(st.remote);
    EXPECT_EQ(st.error, kNoPeerError);
    EXPECT_TRUE(m_sender.reads().empty());
}

TEST(FreeNameTest, TakesTheFirstFreeNumberedName) {
    const std::string longest = std::string(251, 'n') + ".txt";
    struct Case {
        std::string target;
        std::vector<std::string> taken;  // files, or folders when ending with "/"
        std::string expected;
        int number;
    };
    const Case cases[] = {
        {"report.txt", {}, "report.txt", 0},
        {"report.txt", {"report.txt"}, "report (1).txt", 1},
        {"report.txt", {"report.txt", "report (1).txt"}, "report (2).txt", 2},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz", 1},
        {"README", {"README"}, "README (1)", 1},
        {".profile", {".profile"}, ".profile (1)", 1},
        {"photos", {"photos/"}, "photos (1)", 1},
        {"empty", {"empty/", "empty (1)/"}, "empty (2)", 2},
        // The number still fits in a file name: the name gives way, its extension stays.
        {longest, {longest}, std::string(247, 'n') + " (1).txt", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_LE(c.expected.size(), kMaxFileNameBytes);
        TempDir dir;
        for (const std::string& taken : c.taken) {
            if (taken.back() == '/') {
                fs::create_directories(dir.file(taken));
                writeTextFile(dir.file(taken + "keep"), "kept");
            } else {
                writeTextFile(dir.file(taken), "the user's " + taken);
            }
        }
        writeTextFile(dir.file("download.tmp"), "new content");
        const platform::UniqueFd folder(::open(dir.str().c_str(), O_PATH | O_DIRECTORY));
        const std::optional<FreeName> moved =
            moveToFreeName(folder.get(), "download.tmp", c.target, kMaxFileNameBytes);
        ASSERT_TRUE(moved.has_value()) << std::strerror(errno);
        EXPECT_EQ(moved->name, c.expected);
        EXPECT_EQ(moved->number, c.number);
        EXPECT_EQ(readTextFile(dir.file(c.expected)), "new content");
        EXPECT_FALSE(fs::exists(dir.file("download.tmp")));
        for (const std::string& taken : c.taken) {
            if (taken.back() == '/') {
                EXPECT_EQ(readTextFile(dir.file(taken + "keep")), "kept");
            } else {
                EXPECT_EQ(readTextFile(dir.file(taken)), "the user's " + taken);
            }
        }
    }
}

TEST(FreeNameTest, AMissingSourceFailsWithItsError) {
    TempDir dir;
    const platform::UniqueFd folder(::open(dir.str().c_str(), O_PATH | O_DIRECTORY));
    EXPECT_FALSE(moveToFreeName(folder.get(), "nothing", "target", kMaxFileNameBytes).has_value());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(dir.file("target")));
}

// A link at the target's name is kept like a file of the user's; what it
// points to is never touched.
TEST(FreeNameTest, ALinkAtTheTargetIsKept) {
    TempDir dir;
    writeTextFile(dir.file("elsewhere/report.txt"), "the user's report");
    writeTextFile(dir.file("in/download.tmp"), "new content");
    fs::create_symlink(dir.file("elsewhere/report.txt"), dir.file("in/report.txt"));
    const platform::UniqueFd folder(::open(dir.file("in").c_str(), O_PATH | O_DIRECTORY));
    const std::optional<FreeName> moved =
        moveToFreeName(folder.get(), "download.tmp", "report.txt", kMaxFileNameBytes);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->name, "report (1).txt");
    EXPECT_EQ(readTextFile(dir.file("elsewhere/report.txt")), "the user's report");
    EXPECT_TRUE(fs::is_symlink(dir.file("in/report.txt")));
}

// One temporary file per file, and per entry of a folder, of a task: another
// task, file or entry never shares it, a task's key makes its tags (so that
// nobody without it can name a file like them), and a long name is cut
// (never inside a character) to fit.
TEST(TemporaryNameTest, OneFileOrEntryOfOneTaskAndAlwaysAFileName) {
    const std::string key = platform::newUuid();
    const std::string tid = "3f1b2c4d-0000-4000-8000-000000000001";
    const std::string fid = "3f1b2c4d-0000-4000-8000-000000000002";
    const std::string tag = temporaryTag(key, tid, fid, "");
    const std::string name = temporaryName("f.bin", tag);
    EXPECT_EQ(name, "f.bin." + tag + ".downloading");
    EXPECT_EQ(tag.size(), 32u);
    EXPECT_EQ(temporaryTag(key, tid, fid, ""), tag) << "the same for every run of the file";
    const std::string others[] = {
        temporaryTag(key, fid, tid, ""),                  // another task
        temporaryTag(key, tid, tid, ""),                  // another file
        temporaryTag(key, tid, fid, "f.bin"),             // an entry of a folder
        temporaryTag(key, tid, fid, "f.bin/f.bin"),       // another entry
        temporaryTag(platform::newUuid(), tid, fid, ""),  // the same ids with another key
        legacyTemporaryTag(tid, fid),                     // what the ids alone give
    };
    for (const std::string& other : others) {
        EXPECT_NE(temporaryName("f.bin", other), name);
    }
    // Every tag of a file and its entries begins with the file's part, and
    // only its own names are taken for its temporary files.
    const std::string fileTag = fileTemporaryTag(key, tid, fid);
    EXPECT_TRUE(tag.starts_with(fileTag));
    EXPECT_TRUE(isTemporaryNameOf(name, fileTag));
    EXPECT_TRUE(isTemporaryNameOf(temporaryName("x", temporaryTag(key, tid, fid, "a/x")), fileTag));
    EXPECT_FALSE(isTemporaryNameOf(temporaryName("f.bin", others[1]), fileTag));
    EXPECT_FALSE(isTemporaryNameOf("f.bin." + fileTag + ".downloading", fileTag));
    EXPECT_FALSE(
        isTemporaryNameOf("f.bin." + fileTag + std::string(16, 'z') + ".downloading", fileTag));

    // 45 bytes of the tag and the suffix leave 210 of the name: the cut
    // falls inside the "é" that takes bytes 210 and 211.
    const std::string longName = std::string(209, 'a') + "\xc3\xa9" + std::string(40, 'b');
    const std::string cut = temporaryName(longName, tag);
    EXPECT_LE(cut.size(), kMaxFileNameBytes);
    EXPECT_EQ(cut, std::string(209, 'a') + "." + tag + ".downloading");
}

// One temporary file, one writer: a second claim waits for the first to go,
// and gives up when asked to.
TEST(DownloadSlotTest, OneHolderAtATime) {
    std::optional<DownloadSlot> first =
        claimDownloadSlot("/tmp/x/a.downloading", [] { return false; });
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(claimDownloadSlot("/tmp/x/./a.downloading", [] { return true; }).has_value())
        << "the same file under another spelling";
    EXPECT_TRUE(claimDownloadSlot("/tmp/x/b.downloading", [] { return true; }).has_value());

    std::atomic<bool> claimed{false};
    // Asked while the claim waits: twice means it found the slot held, waited
    // and found it held again.
    std::atomic<int> askedWhileWaiting{0};
    std::thread second([&] {
        std::optional<DownloadSlot> slot = claimDownloadSlot("/tmp/x/a.downloading", [&] {
            ++askedWhileWaiting;
            return false;
        });
        claimed = slot.has_value();
    });
    EXPECT_TRUE(eventually([&] { return claimed || askedWhileWaiting >= 2; }));
    EXPECT_FALSE(claimed.load()) << "still held by the first";
    first.reset();
    second.join();
    EXPECT_TRUE(claimed.load());
    EXPECT_TRUE(claimDownloadSlot("/tmp/x/a.downloading", [] { return true; }).has_value())
        << "released again by the second";
}

}  // namespace
