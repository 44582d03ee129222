/*
 * Drives the peer server's file and task routes with a real client against a server started by the
 * PeerServerTest fixture. Each test stores tasks, shares or offers on disk, sets callback slots on
 * m_server before startServer, sends requests, and checks the status, body and headers, the
 * callback log in calls, and what is left on disk. The routes read file chunks and thumbnails,
 * take offers within size and waiting limits, and take acceptance, progress, start and stop
 * notices. They refuse ids that are unknown, malformed or tied to another device.
 */
#include "core/server/peerlimits.h"
#include "core/store/sharefilesdb.h"
#include "core/store/transfertaskdb.h"
#include "platform/uuid.h"
#include "tests/core/server/peerserverfixture.h"
#include "tests/support/plantedmembers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

namespace {

using ReadResult = MarlquinHttpServer::OnReadFileResult;
// The buffer size the server hands to onReadFile; a reader may report at most this many bytes.
constexpr int32_t kChunk = MarlquinHttpServer::kChunkSize;

class FileTaskRoutesTest : public PeerServerTest {
protected:
    // The send store's directory for a task. The tests use it to see whether a route kept or
    // removed the task.
    std::string sendDir(const std::string& tid) const {
        return TransferTaskDb(TransferTaskDb::Direction::Send).taskDir(tid);
    }
};

TEST_F(FileTaskRoutesTest, FileReadAnswersChunksListingsAndRefusals) {
    // The reader fills the buffer with the file's name, repeated, up to the
    // size it reports; shares are set up per case.
    struct Case {
        const char* name;
        std::function<ReadResult(char* buffer)> read;
        // Shared links the sent file to a share, SharingOff also turns sharing off globally,
        // ShareRemoved deletes the share after linking it, and UnknownTask asks for a random task
        // id.
        enum { Plain, Shared, SharingOff, ShareRemoved, UnknownTask, UnknownFile } setup;
        int status;
        std::string body;  // "<chunk N>": N bytes of the pattern
        std::string contentType;
        std::string eof;
    };
    // Writes "a" to "z" over and over. Expected chunk bodies are built with the same function, so
    // each case only needs to state a length.
    auto fill = [](char* buffer, int32_t size) {
        for (int32_t i = 0; i < size; ++i) {
            buffer[i] = static_cast<char>('a' + i % 26);
        }
    };
    // By the table, a reported error comes first: 500 with its message as text/plain, even for a
    // folder at its end. A folder is sent as its listing with type inode/directory and X-EOF 1
    // whatever its end flag says. A size below 0 or above kChunk gives 500. Otherwise the bytes go
    // out as octet-stream, with X-EOF 1 only when the reader reported the end.
    const Case cases[] = {
        {"empty file at its end",
         [](char*) { return ReadResult{false, false, true, 0, "", nullptr}; }, Case::Plain, 200, "",
         "application/octet-stream", "1"},
        {"a last chunk",
         [&](char* buffer) {
             fill(buffer, 5);
             return ReadResult{false, false, true, 5, "", nullptr};
         },
         Case::Plain, 200, "<chunk 5>", "application/octet-stream", "1"},
        {"exactly a full buffer",
         [&](char* buffer) {
             fill(buffer, kChunk);
             return ReadResult{false, false, false, kChunk, "", nullptr};
         },
         Case::Plain, 200, "<chunk 10485760>", "application/octet-stream", "<absent>"},
        {"a folder listing, whatever the end flag says",
         [](char*) {
             return ReadResult{true, false, false, 0, R"([ { "subpath": "x" } ])", nullptr};
         },
         Case::Plain, 200, R"([ { "subpath": "x" } ])", "inode/directory", "1"},
        {"a read error wins over everything",
         [](char*) { return ReadResult{true, true, true, 3, "disk on fire", nullptr}; },
         Case::Plain, 500, "disk on fire", "text/plain", "<absent>"},
        {"a size beyond the buffer",
         [](char*) { return ReadResult{false, false, true, kChunk + 1, "", nullptr}; }, Case::Plain,
         500, "Invalid chunk size.", "text/plain", "<absent>"},
        {"a negative size", [](char*) { return ReadResult{false, false, true, -1, "", nullptr}; },
         Case::Plain, 500, "Invalid chunk size.", "text/plain", "<absent>"},
        {"a shared file while sharing is on",
         [&](char* buffer) {
             fill(buffer, 3);
             return ReadResult{false, false, true, 3, "", nullptr};
         },
         Case::Shared, 200, "<chunk 3>", "application/octet-stream", "1"},
        {"a shared file while sharing is off", nullptr, Case::SharingOff, 403,
         "Invalid Share-File.", "text/plain", "<absent>"},
        {"a shared file no longer listed", nullptr, Case::ShareRemoved, 403, "Invalid Share-File.",
         "text/plain", "<absent>"},
        {"an unknown task", nullptr, Case::UnknownTask, 404, "Invalid File.", "text/plain",
         "<absent>"},
    };
    // The slot stays as set before the start; it reads the current case.
    std::mutex mutex;
    const Case* current = nullptr;
    int reads = 0;
    // Set before the server starts, as the comment above notes. It counts calls and checks that
    // the server always asks for a full kChunk buffer.
    m_server->onReadFile = [&](const std::string&, const TransferFile&, const std::string&, int64_t,
                               char* buffer, int32_t size) {
        // The callback runs on a server thread while the loop below changes current and reads,
        // hence the shared mutex.
        std::lock_guard lock(mutex);
        ++reads;
        EXPECT_EQ(size, kChunk);
        return current->read(buffer);
    };
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            current = &c;
            reads = 0;
        }
        // Each case stores a fresh share and sets the global sharing switch again, because earlier
        // cases change it or remove their share.
        const ShareFile share = storeShare("shared.txt", false);
        ShareFilesDb::setEnable(c.setup != Case::SharingOff);
        const bool shared =
            c.setup == Case::Shared || c.setup == Case::SharingOff || c.setup == Case::ShareRemoved;
        // Only the shared setups link the task's file to the share; the others send a file that
        // belongs to no share.
        const SentTask sent = storeSentTask({"file.txt"}, shared ? share.uid : "");
        if (c.setup == Case::ShareRemoved) {
            ShareFilesDb::removeByUid(share.uid);
        }
        // A fresh uuid is well formed but names no stored task, which gives 404 before any share
        // check.
        const std::string tid = c.setup == Case::UnknownTask ? platform::newUuid() : sent.task.uid;

        const HttpResult result = client().readFile(peer(), tid, sent.files[0].uid, "", 0);
        EXPECT_EQ(result.status, c.status);
        // A body written as "<chunk N>" is compared against N pattern bytes built by fill, not
        // against a literal.
        if (c.body.rfind("<chunk ", 0) == 0) {
            const int32_t size = std::stoi(c.body.substr(7));
            std::string expected(static_cast<size_t>(size), '\0');
            fill(expected.data(), size);
            // EXPECT_TRUE on the comparison makes a failure print only the size instead of up to
            // 10 MiB of bytes.
            EXPECT_TRUE(result.data == expected) << "a chunk of " << result.data.size();
        } else {
            EXPECT_EQ(result.data, c.body);
        }
        EXPECT_EQ(headerOf(result, "Content-Type"), c.contentType);
        EXPECT_EQ(headerOf(result, "X-EOF"), c.eof);
        std::lock_guard lock(mutex);
        // The reader runs once for cases that reach it and never for refused shares or unknown
        // tasks.
        EXPECT_EQ(reads, c.read ? 1 : 0);
    }
}

TEST_F(FileTaskRoutesTest, FileReadHandsTheStoredRecordAndTheRequestToTheReader) {
    const SentTask sent = storeSentTask({"a.txt", "folder"});
    startServer();
    // No reader is set, so the fixture's reader logs the call and answers 500 "no reader". The log
    // shows the task, file, subpath and the 64-bit offset 8589934592 (2^33) reaching it unchanged.
    const HttpResult result =
        client().readFile(peer(), sent.task.uid, sent.files[1].uid, "sub/dir", 8589934592);
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(result.data, "no reader");
    EXPECT_EQ(callNames(), std::vector<std::string>{"onReadFile " + sent.task.uid + " " +
                                                    sent.files[1].uid + " sub/dir 8589934592"});
}

TEST_F(FileTaskRoutesTest, FileReadOfAnUnknownFileOfAKnownTaskIsAStoreError) {
    const SentTask sent = storeSentTask({"a.txt"});
    startServer();
    // A known task with a random file id fails in the store lookup with 500, before any callback.
    const HttpResult result = client().readFile(peer(), sent.task.uid, platform::newUuid(), "", 0);
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(result.data.rfind("Read task file failed.", 0), 0u) << result.data;
    EXPECT_TRUE(callNames().empty());
}

// Unlike file reads, thumbnails stay available while sharing is off, but a share that was removed
// gives 403.
TEST_F(FileTaskRoutesTest, FileThumbIgnoresTheSharingSwitchButNotARemovedShare) {
    const ShareFile share = storeShare("pic.png", false);
    const SentTask sent = storeSentTask({"pic.png"}, share.uid);
    ShareFilesDb::setEnable(false);
    startServer();
    const std::string path = "/file/thumb/" + sent.task.uid + "/" + sent.files[0].uid;

    // The mime query is passed on to onReadThumb, which gets an empty mime when the query is
    // absent. The fixture's reader answers with a png whatever type was asked for.
    HttpResult result =
        client().request(MarlquinHttpClient::Method::Get, peer(), path + "?mime=image/webp", "");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.data, "png of thumb:pic.png");
    EXPECT_EQ(headerOf(result, "Content-Type"), "image/png");
    result = client().request(MarlquinHttpClient::Method::Get, peer(), path, "");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"onReadThumb thumb:pic.png image/webp",
                                                     "onReadThumb thumb:pic.png "}));

    ShareFilesDb::removeByUid(share.uid);
    result = client().request(MarlquinHttpClient::Method::Get, peer(), path, "");
    EXPECT_EQ(result.status, 403);
    EXPECT_EQ(result.data, "Invalid Share-File.");
}

TEST_F(FileTaskRoutesTest, FileThumbAnswersLookupAndReaderFailures) {
    const SentTask sent = storeSentTask({"pic.png"});
    // A reader that reports failure makes the server answer 500 with the reader's message as the
    // body.
    m_server->onReadThumb = [](const std::string&, const std::string&) {
        return MarlquinHttpServer::OnReadThumbResult{true, "image/png", "no such image"};
    };
    startServer();
    struct Case {
        std::string tid;
        std::string fid;
        int status;
        std::string prefix;
    };
    // A reader failure gives 500, an unknown task 404 and an unknown file of a known task 500 from
    // the store. Every answer is text/plain.
    const Case cases[] = {
        {sent.task.uid, sent.files[0].uid, 500, "no such image"},
        {platform::newUuid(), sent.files[0].uid, 404, "Invalid File."},
        {sent.task.uid, platform::newUuid(), 500, "Read task file failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tid + "/" + c.fid);
        const HttpResult result = client().request(MarlquinHttpClient::Method::Get, peer(),
                                                   "/file/thumb/" + c.tid + "/" + c.fid, "");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data.rfind(c.prefix, 0), 0u) << result.data;
        EXPECT_EQ(headerOf(result, "Content-Type"), "text/plain");
    }
}

// An offer as the sending device makes it, addressed to this device.
TransferTask offerTo(const std::string& localUid) {
    // The ip stays empty: the receiver takes the address from the connection, not from the offer.
    TransferTask task("", 20170, platform::newUuid(), "Sender", "win");
    task.local_uid = localUid;
    task.pwd = "sender secret";
    task.from_me = 1;
    task.started = 0;
    return task;
}

TEST_F(FileTaskRoutesTest, TaskRecvHandsOnTheOfferAsSeenFromHere) {
    startServer();
    TransferTask task = offerTo(ServerInfo::me().uid);
    task.ip = "10.1.2.3";
    TransferFile file(task.uid, "", "file:///secret/a.txt", "file:///secret/t.png", "a.txt",
                      "text/plain", 12);
    JsonValue body = task.toJson({file});
    // plantLocalMembers puts extra members into the body; the checks below show root and the
    // file's uri arriving empty.
    plantLocalMembers(body);

    const HttpResult result = client().request(MarlquinHttpClient::Method::Post, peer(),
                                               "/task/recv", body.toJsonString());
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(result.data, "");
    std::lock_guard lock(m_recordMutex);
    ASSERT_EQ(m_offers.size(), 1u);
    const TransferTask& got = m_offers[0];
    EXPECT_EQ(got.uid, task.uid);
    // from_me flips to 0, because from here the offer comes from the other device; port and pwd
    // stay as the sender gave them.
    EXPECT_EQ(got.from_me, 0);
    EXPECT_EQ(got.ip, "127.0.0.1");
    EXPECT_EQ(got.port, 20170);
    EXPECT_EQ(got.pwd, "sender secret");
    EXPECT_EQ(got.remote_uid, task.remote_uid);
    EXPECT_EQ(got.root, "");
    ASSERT_EQ(m_offerFiles[0].size(), 1u);
    TransferFile expected;
    // The expected file is what the peer form carries, so any member outside it must arrive at its
    // default.
    expected.fromPeerJson(file.toPeerJson());
    EXPECT_EQ(m_offerFiles[0][0], expected);
    EXPECT_EQ(m_offerFiles[0][0].uri, "");
}

// An offer the callback could not keep is answered with its reason.
TEST_F(FileTaskRoutesTest, TaskRecvAnswersAnOfferThatWasNotKept) {
    // Any error the callback reports becomes a 500 whose body is the callback's message.
    m_server->onRecvTask = [](const TransferTask&, const std::vector<TransferFile>&) {
        return MarlquinHttpServer::OnRecvTaskResult{true, "Create task failed. Disk full."};
    };
    startServer();
    const HttpResult result =
        client().request(MarlquinHttpClient::Method::Post, peer(), "/task/recv",
                         offerTo(ServerInfo::me().uid).toJson({}).toJsonString());
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(result.data, "Create task failed. Disk full.");
}

TEST_F(FileTaskRoutesTest, TaskRecvTakesALargeOfferFromThePeerClient) {
    startServer();
    // The peer client posts as a form (libcurl's default type); the network
    // library must not hold such a body to the size of a form.
    // The sender's own task, addressed to this device; sendTask turns it into
    // the task as the receiver sees it.
    const TransferTask task("127.0.0.1", 20168, ServerInfo::me().uid, "Me", "mac");
    std::vector<TransferFile> files;
    for (int i = 0; i < 300; ++i) {
        files.emplace_back(task.uid, "", "", "", "file " + std::to_string(i) + ".txt", "text/plain",
                           i);
    }
    // sendTask is the peer client's own path. All 300 files must arrive as one offer.
    const HttpResult result = client().sendTask(peer(), task, files);
    ASSERT_EQ(result.status, 200) << result.data;
    std::lock_guard lock(m_recordMutex);
    ASSERT_EQ(m_offerFiles.size(), 1u);
    EXPECT_EQ(m_offerFiles[0].size(), 300u);
}

TEST_F(FileTaskRoutesTest, TaskRecvRefusesOffersWithoutValidIdsOrForAnotherDevice) {
    startServer();
    const std::string me = ServerInfo::me().uid;
    struct Case {
        const char* name;
        std::function<std::string()> body;
        std::string answer;
    };
    auto withFile = [](TransferTask task, const std::string& fileUid, const std::string& fileTid) {
        TransferFile file(task.uid, "", "", "", "a.txt", "text/plain", 1);
        file.uid = fileUid;
        file.tid = fileTid;
        return task.toJson({file}).toJsonString();
    };
    // A body that is not JSON, or an empty task id, gives "Invalid Task." even when the target is
    // also wrong, so the id checks come before the target check. A file's uid and tid must be
    // valid ids, not paths.
    const Case cases[] = {
        {"not JSON", [] { return std::string("<offer/>"); }, "Invalid Task."},
        {"empty id and another target",
         [] {
             TransferTask task = offerTo(platform::newUuid());
             task.uid = "";
             return task.toJson({}).toJsonString();
         },
         "Invalid Task."},
        {"another target", [] { return offerTo(platform::newUuid()).toJson({}).toJsonString(); },
         "Invalid Target."},
        {"a file id that is a path",
         [&] {
             const TransferTask task = offerTo(me);
             return withFile(task, "../../x", task.uid);
         },
         "Invalid Task."},
        {"a file's task id that is a path",
         [&] {
             const TransferTask task = offerTo(me);
             return withFile(task, platform::newUuid(), "/tmp/x");
         },
         "Invalid Task."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResult result =
            client().request(MarlquinHttpClient::Method::Post, peer(), "/task/recv", c.body());
        EXPECT_EQ(result.status, 403);
        EXPECT_EQ(result.data, c.answer);
    }
    // No refused offer reaches any callback.
    EXPECT_TRUE(callNames().empty());
}

TEST_F(FileTaskRoutesTest, TaskRecvBoundsWhatAnOfferHoldsAndHowManyWait) {
    startServer();
    const std::string me = ServerInfo::me().uid;
    // An offer to this device of `count` files named `name`.
    auto offer = [&](size_t count, const std::string& name, const std::string& deviceName) {
        TransferTask task = offerTo(me);
        task.remote_name = deviceName;
        std::vector<TransferFile> files;
        for (size_t i = 0; i < count; ++i) {
            files.emplace_back(task.uid, "", "", "", name, "text/plain", 1);
        }
        return task.toJson(files).toJsonString();
    };
    const std::string longestName(peerlimits::kMaxFileNameBytes, 'n');
    const std::string longestText(peerlimits::kMaxOfferTextBytes, 't');
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string answer;
    };
    // Each limit is met exactly and then passed by one: kMaxOfferFiles files, kMaxFileNameBytes of
    // name and kMaxOfferTextBytes of device name. Going past any of them gives 413.
    const Case cases[] = {
        {"as many files as may be", offer(peerlimits::kMaxOfferFiles, "a.txt", "Sender"), 200, ""},
        {"one file more", offer(peerlimits::kMaxOfferFiles + 1, "a.txt", "Sender"), 413,
         "Too many files in one task."},
        {"the longest name", offer(1, longestName, longestText), 200, ""},
        {"a longer name", offer(1, longestName + "n", "Sender"), 413, "File name too long."},
        {"a longer device name", offer(1, "a.txt", longestText + "t"), 413, "Task text too long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResult result =
            client().request(MarlquinHttpClient::Method::Post, peer(), "/task/recv", c.body);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data, c.answer);
    }
    EXPECT_EQ(calls.count(), 2u) << "only the offers within the limits were handed on";

    // Offers left unanswered fill the store of offers: the next one is
    // refused until one of them is answered and leaves it.
    TransferTaskDb offers(TransferTaskDb::Direction::Receive, TransferTaskDb::tmpRootDir());
    std::vector<std::string> waiting;
    while (offers.taskIds().size() < peerlimits::kMaxWaitingOffers) {
        const TransferTask task = offerTo(me);
        ASSERT_TRUE(offers.newTask(task, {})) << offers.lastErr();
        waiting.push_back(task.uid);
    }
    const std::string next = offer(1, "a.txt", "Sender");
    HttpResult result =
        client().request(MarlquinHttpClient::Method::Post, peer(), "/task/recv", next);
    EXPECT_EQ(result.status, 503);
    EXPECT_EQ(result.data, "Too many offers are waiting for an answer.");
    ASSERT_TRUE(offers.removeTask(waiting.front(), 200));
    result = client().request(MarlquinHttpClient::Method::Post, peer(), "/task/recv", next);
    // Once a place is free the same offer is taken and handed to the callback.
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(calls.count(), 3u);
}

TEST_F(FileTaskRoutesTest, OneAddressHoldsOnlyAFewOfTheWaitingPlaces) {
    using peerlimits::kMaxWaitingOffers;
    using peerlimits::kMaxWaitingOffersPerAddress;
    startServer();
    const std::string me = ServerInfo::me().uid;
    // The client's offers come from 127.0.0.1.
    struct Case {
        const char* name;
        size_t fromClient;
        size_t fromOthers;
        int status;
        std::string answer;
    };
    // An address may add an offer while it holds kMaxWaitingOffersPerAddress - 1 waiting ones, but
    // not once it holds that many. Offers of other addresses count only toward the overall
    // kMaxWaitingOffers.
    const Case cases[] = {
        {"one place short of an address's share", kMaxWaitingOffersPerAddress - 1, 0, 200, ""},
        {"an address's share taken", kMaxWaitingOffersPerAddress, 0, 503,
         "Too many offers from this address are waiting for an answer."},
        {"offers of other addresses count in all only", 0, kMaxWaitingOffers - 1, 200, ""},
        {"every place taken", 0, kMaxWaitingOffers, 503,
         "Too many offers are waiting for an answer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty store of offers.
        std::filesystem::remove_all(TransferTaskDb::tmpRootDir());
        TransferTaskDb offers(TransferTaskDb::Direction::Receive, TransferTaskDb::tmpRootDir());
        for (size_t i = 0; i < c.fromClient + c.fromOthers; ++i) {
            TransferTask waiting = offerTo(me);
            // The other addresses run from 127.0.0.(fromClient + 2) upward, so none of them is the
            // client's 127.0.0.1.
            waiting.ip = i < c.fromClient ? "127.0.0.1" : "127.0.0." + std::to_string(i + 2);
            ASSERT_TRUE(offers.newTask(waiting, {})) << offers.lastErr();
        }
        const HttpResult result =
            client().request(MarlquinHttpClient::Method::Post, peer(), "/task/recv",
                             offerTo(me).toJson({}).toJsonString());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data, c.answer);
    }
}

TEST_F(FileTaskRoutesTest, NotifRemovesARefusedTaskBeforeTheCallback) {
    struct Case {
        const char* name;
        std::string acceptMember;  // "" leaves the member out
        bool accepted;
    };
    const Case cases[] = {
        {"accepted", R"(, "accept": true)", true},
        {"refused", R"(, "accept": false)", false},
        {"no answer reads as refused", "", false},
    };
    // Whether the task's directory was still there when the callback ran.
    std::atomic<bool> dirAtCallback = false;
    // Records whether the task's directory still existed when the callback ran. A refused task
    // must already be gone, and an accepted one is kept.
    m_server->onRecvNotif = [&](const TransferTask& task, bool accepted) {
        dirAtCallback = std::filesystem::exists(sendDir(task.uid));
        calls.add("onRecvNotif " + task.uid + " " + task.remote_uid +
                  (accepted ? " accepted" : " refused"));
    };
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SentTask sent = storeSentTask({"a.txt"});
        const std::string dir = sendDir(sent.task.uid);
        const size_t before = calls.count();
        const HttpResult result =
            client().request(MarlquinHttpClient::Method::Post, peer(), "/task/recv/notif",
                             R"({ "tid": ")" + sent.task.uid + "\"" + c.acceptMember + " }");
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.data, "");
        ASSERT_EQ(calls.count(), before + 1);
        EXPECT_EQ(calls.events().back(), "onRecvNotif " + sent.task.uid + " " +
                                             sent.task.remote_uid +
                                             (c.accepted ? " accepted" : " refused"));
        EXPECT_EQ(dirAtCallback, c.accepted);
        EXPECT_EQ(std::filesystem::exists(dir), c.accepted);
    }
}

TEST_F(FileTaskRoutesTest, NotifActsOnlyOnAStoredTaskAddressedFromHere) {
    // storeSentTask records this device as the sender. The copy is stored again under another
    // local_uid so that it reads as sent from elsewhere.
    SentTask foreign = storeSentTask({"a.txt"});
    // A task whose sender is another device (a copied store, say).
    foreign.task.local_uid = platform::newUuid();
    TransferTaskDb store(TransferTaskDb::Direction::Send);
    // The old record is removed first so that the new one with the changed local_uid takes its
    // place.
    ASSERT_TRUE(store.removeTask(foreign.task.uid, 1000));
    ASSERT_TRUE(store.newTask(foreign.task, foreign.files));
    startServer();

    // The task exists but was not sent from this device: the answer is 403, and its directory
    // stays.
    HttpResult result = client().sendTaskRecvNotif(peer(), foreign.task.uid, false);
    EXPECT_EQ(result.status, 403);
    EXPECT_EQ(result.data, "Invalid Target.");
    EXPECT_TRUE(std::filesystem::exists(sendDir(foreign.task.uid)));

    // An unknown task id fails when the task is read (500), and no callback runs.
    result = client().sendTaskRecvNotif(peer(), platform::newUuid(), false);
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(result.data.rfind("Read task failed.", 0), 0u) << result.data;
    EXPECT_TRUE(callNames().empty());
}

TEST_F(FileTaskRoutesTest, ProgressIsWrittenOnlyForAFileOfAStoredTask) {
    const SentTask sent = storeSentTask({"a.txt"});
    const SentTask other = storeSentTask({"b.txt"});
    startServer();
    TransferFileStatus status;
    status.status = TransferFileStatus::kFailed;
    status.remote = true;
    // 3 << 32 is 12884901888, past 32 bits, so the offset must travel and be stored as a 64-bit
    // value.
    status.offset = int64_t{3} << 32;
    status.error = "disk full";
    status.desc = "1/2";

    HttpResult result = client().sendStatus(peer(), sent.task.uid, sent.files[0].uid, status);
    EXPECT_EQ(result.status, 200);
    TransferTaskDb store(TransferTaskDb::Direction::Send);
    TransferFileStatus written;
    ASSERT_TRUE(store.readFileStatus(sent.task.uid, sent.files[0].uid, written));
    // The stored status equals the one sent, remote flag, error and desc included.
    EXPECT_EQ(written, status);
    // The log shows the status value sent and the full offset.
    EXPECT_EQ(callNames(), std::vector<std::string>{"onRecvProgress " + sent.task.uid + " " +
                                                    sent.files[0].uid + " -1 12884901888"});

    // Another task's file, and a file of a task that is not stored.
    result = client().sendStatus(peer(), sent.task.uid, other.files[0].uid, status);
    EXPECT_EQ(result.status, 500);
    EXPECT_FALSE(std::filesystem::exists(sendDir(sent.task.uid) + "/" + other.files[0].uid));
    const std::string unknown = platform::newUuid();
    // A task that is not stored gives 404, and no directory is created for it.
    result = client().sendStatus(peer(), unknown, sent.files[0].uid, status);
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.data, "Invalid File.");
    EXPECT_FALSE(std::filesystem::exists(sendDir(unknown)));
    EXPECT_EQ(calls.count(), 1u);
}

TEST_F(FileTaskRoutesTest, StartAndStopReachTheCallbacksOnlyForAStoredTask) {
    const SentTask sent = storeSentTask({"a.txt"});
    startServer();
    struct Case {
        const char* name;
        std::function<HttpResult(const std::string& tid)> send;
    };
    const Case cases[] = {
        {"onStartTask",
         [&](const std::string& tid) { return client().sendStartTask(peer(), tid); }},
        {"onStopTask", [&](const std::string& tid) { return client().sendStopTask(peer(), tid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = calls.count();
        HttpResult result = c.send(sent.task.uid);
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.data, "");
        ASSERT_EQ(calls.count(), before + 1);
        EXPECT_EQ(calls.events().back(), std::string(c.name) + " " + sent.task.uid);

        // A random id and a path built on a real id both fail with 500 and reach no callback.
        for (const std::string& tid : {platform::newUuid(), std::string("../" + sent.task.uid)}) {
            result = c.send(tid);
            EXPECT_EQ(result.status, 500) << tid;
        }
        EXPECT_EQ(calls.count(), before + 1);
    }
}

}  // namespace
