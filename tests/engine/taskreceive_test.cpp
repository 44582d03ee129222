#include "core/client/publickeypin.h"
#include "core/records/appdatadir.h"
#include "core/store/transfertaskdb.h"
#include "engine/filedownload.h"
#include "engine/peerlookup.h"
#include "engine/taskmgrinit.h"
#include "engine/taskstart.h"
#include "engine/taskstop.h"
#include "tests/engine/receivetesting.h"
#include "tests/support/finisheswithin.h"
#include "tests/support/localport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;
using ServerItem = MarlquinUdpServer::ServerItem;

class TaskReceiveTest : public ReceiveTest {
protected:
    // The discovery table as these tests script it.
    void useCandidates(std::vector<ServerItem> items, std::string uid) {
        setDiscovered([items = std::move(items), uid = std::move(uid)](const std::string& asked) {
            return asked == uid ? items : std::vector<ServerItem>{};
        });
    }

    static ServerItem entryOf(const FakeSender& sender, const std::string& pwd) {
        return entryAt(sender.port(), sender.uid(), pwd);
    }
    using ReceiveTest::entryOf;

    // An entry announcing `uid` at a port of 127.0.0.1.
    static ServerItem entryAt(int port, const std::string& uid, const std::string& pwd = "") {
        ServerInfo record;
        record.uid = uid;
        record.name = "Sender";
        record.type = "mac";
        record.pwd = pwd;
        record.port = ServerInfo::kDefaultPort;
        return ServerItem("127.0.0.1", port, record);
    }

    void moveStoredAddress(const Transfer& transfer, int port) {
        ASSERT_TRUE(
            TransferTaskDb(TransferTaskDb::Direction::Receive)
                .updateTaskServer(transfer.received.uid, "127.0.0.1", port, transfer.received.pwd));
    }

    // As an earlier run left the task: pinned to the key the senders of
    // these tests present (Identity::Shared).
    static void pinToSendersKey(const Transfer& transfer) {
        ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Receive)
                        .savePeerKey(transfer.received.uid, sharedKeyPin()));
    }

    static std::string sharedKeyPin() {
        return publicKeyPinOfPem(readTextFile(TestHttpsServer::certPath()));
    }

    static std::string pinnedKeyOf(const Transfer& transfer) {
        std::string pinned;
        EXPECT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Receive)
                        .readPeerKey(transfer.received.uid, pinned));
        return pinned;
    }

    // Every file of the task failed, on this device's side, with `error`.
    void expectEveryFileFailedWith(const Transfer& transfer, const std::string& error) {
        for (const TransferFile& file : transfer.receivedFiles) {
            const TransferFileStatus st = fileOf(transfer.key(), file.uid).st;
            EXPECT_EQ(st.status, -1) << file.file_name;
            EXPECT_FALSE(st.remote) << file.file_name;
            EXPECT_EQ(st.error, error) << file.file_name;
        }
    }
};

// The first contact is made with the address the offer came from, and there
// only: while it is silent, a device announcing the sender's id elsewhere is
// asked nothing, and the offer's address is asked again. Once the sender
// answers there, its key is pinned and the task completes from it.
TEST_F(TaskReceiveTest, FirstContactIsMadeOnlyAtTheOffersAddress) {
    FakeSender impostor(m_sender.uid(), "", TestHttpsServer::Identity::Other);
    ASSERT_TRUE(impostor.start());
    const std::string content = patternBytes(1000, 4);
    const Transfer transfer = makeTransfer({writeSource("a.bin", content)});
    m_sender.ignoreInfos(1);
    useCandidates({entryOf(impostor, "")}, m_sender.uid());

    ASSERT_TRUE(runToEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 1);
    EXPECT_EQ(sha256OfFile(saved("a.bin")), sha256Hex(content));
    EXPECT_TRUE(impostor.server().requests().empty());
    EXPECT_EQ(m_sender.server().requestsTo("/").size(), 2u) << "silent once, then answered";
    EXPECT_EQ(pinnedKeyOf(transfer), sharedKeyPin());
    stopEngine();
}

// Another device answers at the offer's address: it is asked who it is
// without the task's password and passed over. With nothing pinned yet, the
// sender entered by hand in the table is not asked either (a first contact
// is made only where the offer came from), so every file fails and the
// address stays.
TEST_F(TaskReceiveTest, ADeviceAtTheOffersAddressThatIsNotTheSenderIsPassedOver) {
    FakeSender sender(platform::newUuid(), "secret");
    ASSERT_TRUE(sender.start());
    FakeSender other(platform::newUuid());
    ASSERT_TRUE(other.start());
    const Transfer transfer = makeTransfer({writeSource("a.bin", "a")}, sender);
    moveStoredAddress(transfer, other.port());
    useCandidates({entryOf(sender, "secret")}, sender.uid());

    ASSERT_TRUE(runToEnd(transfer));
    expectEveryFileFailedWith(transfer, kNoPeerError);
    const auto otherSaw = other.server().requests();
    EXPECT_EQ(otherSaw.size(), 2u) << "asked at each of the two attempts";
    for (const auto& seen : otherSaw) {
        EXPECT_EQ(seen.path, "/");
        EXPECT_EQ(seen.header("X-PWD"), "");
    }
    EXPECT_TRUE(sender.server().requests().empty());
    EXPECT_EQ(pinnedKeyOf(transfer), "");
    TransferTask stored;
    ASSERT_EQ(
        TransferTaskDb(TransferTaskDb::Direction::Receive).task(transfer.received.uid, stored), 1);
    EXPECT_EQ(stored.port, other.port());
    stopEngine();
}

// The sender still at its stored address, with a password: asked once
// without it (refused), once with it, and used.
TEST_F(TaskReceiveTest, SenderAtItsStoredAddressIsUsedAtOnce) {
    FakeSender sender(platform::newUuid(), "secret");
    ASSERT_TRUE(sender.start());
    const Transfer transfer = makeTransfer({writeSource("a.txt", "a")}, sender);
    bool candidatesAsked = false;
    setDiscovered([&](const std::string&) {
        candidatesAsked = true;
        return std::vector<ServerItem>{};
    });
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 1);
    const auto asked = sender.server().requestsTo("/");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].header("X-PWD"), "");
    EXPECT_EQ(asked[1].header("X-PWD"), "secret");
    EXPECT_FALSE(candidatesAsked);
    stopEngine();
}

// A pinned sender with a password moved: its announced entry holds only the
// masked password, so it is passed over without a question (asking with
// "*" would count as a wrong password against this device). Nobody answers
// as the sender: every unfinished file fails with the text that asks the
// user to connect the device by hand, and nobody is told a start.
TEST_F(TaskReceiveTest, AMovedSenderWithAPasswordIsNotAskedThroughItsMaskedEntry) {
    FakeSender sender(platform::newUuid(), "secret");
    ASSERT_TRUE(sender.start());
    const Transfer transfer =
        makeTransfer({writeSource("a.txt", "a"), writeSource("b.txt", "b")}, sender);
    pinToSendersKey(transfer);
    moveStoredAddress(transfer, unusedLocalPort());
    useCandidates({entryOf(sender, "*")}, sender.uid());

    ASSERT_TRUE(runToEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 2);
    expectEveryFileFailedWith(transfer, kNoPeerError);
    EXPECT_TRUE(sender.server().requests().empty());
    stopEngine();
}

// A stop ends the lookup at once wherever it waits: in a first contact's
// pause before it asks the offer's address again, or for a pinned
// candidate that does not answer. No download runs, and the engine's
// shutdown does not wait for the lookup's limits.
TEST_F(TaskReceiveTest, StopEndsTheLookupWhereverItWaits) {
    struct Case {
        const char* name;
        bool pinned;
    };
    for (const Case& c : {Case{"first contact's pause", false}, Case{"silent candidate", true}}) {
        SCOPED_TRACE(c.name);
        PeerLookupLimits limits;
        limits.firstContactAttempts = 1000;
        limits.firstContactPauseMs = 600'000;
        limits.askTimeLimitMs = 600'000;
        setLookupLimits(limits);
        // Pinned: the sender, announced, holds its answer. First contact:
        // another device at the offer's address answers at once, and the
        // lookup pauses before it asks again.
        FakeSender asked(platform::newUuid());
        if (c.pinned) {
            asked.holdInfoWhile([] { return true; });
        }
        ASSERT_TRUE(asked.start());
        const std::string senderUid = c.pinned ? asked.uid() : platform::newUuid();
        const Transfer transfer = makeTransfer({writeSource("a.txt", "a")},
                                               PeerAddr{"127.0.0.1", asked.port(), ""}, senderUid);
        if (c.pinned) {
            pinToSendersKey(transfer);
            moveStoredAddress(transfer, unusedLocalPort());
            useCandidates({entryOf(asked, "")}, senderUid);
        }

        tasksmrg_startTask(transfer.key());
        ASSERT_TRUE(asked.server().waitForRequests(1));
        tasksmgr_stopTask(transfer.key());
        ASSERT_TRUE(waitUntil([&] { return !entryOf(transfer.key()).isRunning(); }));
        ASSERT_TRUE(drainTaskQueue());
        EXPECT_EQ(fileOf(transfer.key(), transfer.file("a.txt").uid).st.status, 0);
        EXPECT_TRUE(asked.reads().empty());
        // Far below the lookup's limits: a lookup that ignored the stop would
        // hold the shutdown for ten minutes.
        EXPECT_TRUE(finishesWithin(60s, [] { taskmgr_shutdown(); }));
        restartEngine();
    }
}

// The sender's key is remembered at the task's first contact. Afterwards,
// with the sender away, devices that pose as it (at its old address, asking
// for the password, or announced under its id) are asked nothing at all:
// they get no password, serve no byte and take no address. The sender,
// back at a new address, is found and finishes the task.
TEST_F(TaskReceiveTest, OnlyTheDeviceWithTheSendersKeyIsTrusted) {
    m_sender.setChunkSize(kSmallChunk);
    const std::string content = patternBytes(4 * kSmallChunk + 7, 12);
    const Transfer transfer = makeTransfer({writeSource("a.bin", content)}, m_sender);
    const std::string fid = transfer.file("a.bin").uid;
    auto away = std::make_shared<std::atomic<bool>>(true);
    m_sender.setReadFault([away](const FakeSender::Read& read, httplib::Response& res) {
        if (!away->load() || read.offset < 2 * kSmallChunk) {
            return false;
        }
        res.status = 500;
        res.set_content("Going away.", "text/plain");
        return true;
    });
    ASSERT_TRUE(runToEnd(transfer));
    ASSERT_EQ(fileOf(transfer.key(), fid).st.offset, 2 * kSmallChunk);
    std::string pinned;
    ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Receive)
                    .readPeerKey(transfer.received.uid, pinned));
    EXPECT_EQ(pinned, publicKeyPinOfPem(readTextFile(TestHttpsServer::certPath())));

    // Two devices with another key pose as the sender: one at its stored
    // address, wanting the password, one announced under its id.
    FakeSender atOldAddress(m_sender.uid(), "secret", TestHttpsServer::Identity::Other);
    FakeSender announced(m_sender.uid(), "", TestHttpsServer::Identity::Other);
    ASSERT_TRUE(atOldAddress.start());
    ASSERT_TRUE(announced.start());
    // What they would serve for the task's file.
    writeSource("a.bin", patternBytes(4 * kSmallChunk + 7, 99));
    moveStoredAddress(transfer, atOldAddress.port());
    useCandidates({entryOf(announced, "")}, m_sender.uid());
    ASSERT_TRUE(runToEnd(transfer));
    const TransferFileStatus st = fileOf(transfer.key(), fid).st;
    EXPECT_EQ(st.status, -1);
    EXPECT_EQ(st.error, kPeerKeyChangedError);
    EXPECT_TRUE(atOldAddress.server().requests().empty()) << "no question, no password";
    EXPECT_TRUE(announced.server().requests().empty());
    TransferTask stored;
    ASSERT_EQ(
        TransferTaskDb(TransferTaskDb::Direction::Receive).task(transfer.received.uid, stored), 1);
    EXPECT_EQ(stored.port, atOldAddress.port()) << "the address did not move";
    // Nor does a stop, sent to the stored address, tell it anything.
    tasksmgr_stopTask(transfer.key());
    ASSERT_TRUE(drainTaskQueue());
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_TRUE(atOldAddress.server().requests().empty());

    writeSource("a.bin", content);
    away->store(false);
    useCandidates({entryOf(announced, ""), entryOf(m_sender, "")}, m_sender.uid());
    ASSERT_TRUE(runToEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 1);
    EXPECT_EQ(sha256OfFile(saved("a.bin")), sha256Hex(content));
    EXPECT_TRUE(atOldAddress.server().requests().empty());
    EXPECT_TRUE(announced.server().requests().empty());
    ASSERT_EQ(
        TransferTaskDb(TransferTaskDb::Direction::Receive).task(transfer.received.uid, stored), 1);
    EXPECT_EQ(stored.port, m_sender.port());
    stopEngine();
}

// Once the task is pinned, a device in the sender's place that presents
// another key (at the sender's address, or announced under its id) is sent
// nothing, and the files fail with the text that says so and that the
// transfer has to be sent again; starting again changes nothing (no device
// is trusted anew). A sender that is merely away fails as before.
TEST_F(TaskReceiveTest, APinnedTaskSaysWhenItsSendersKeyChanged) {
    struct Case {
        const char* name;
        bool otherKeyAtAddress;
        bool otherKeyAnnounced;
        const char* error;
    };
    const Case cases[] = {
        {"another key at the sender's address", true, false, kPeerKeyChangedError},
        {"another key announced, the address silent", false, true, kPeerKeyChangedError},
        {"the sender away", false, false, kNoPeerError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSender other(m_sender.uid(), "", TestHttpsServer::Identity::Other);
        ASSERT_TRUE(other.start());
        const Transfer transfer = makeTransfer({writeSource("a.txt", "a")});
        pinToSendersKey(transfer);
        moveStoredAddress(transfer, c.otherKeyAtAddress ? other.port() : unusedLocalPort());
        useCandidates(c.otherKeyAnnounced ? std::vector<ServerItem>{entryOf(other, "")}
                                          : std::vector<ServerItem>{},
                      m_sender.uid());
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(runToEnd(transfer));
            expectEveryFileFailedWith(transfer, c.error);
        }
        EXPECT_TRUE(other.server().requests().empty());
        EXPECT_EQ(pinnedKeyOf(transfer), sharedKeyPin());
        restartEngine();
    }
}

// Devices that announce the sender's id cost a pinned lookup little: they
// are asked side by side, the newest first, each within a limit, so a
// moved sender is found among more that never answer than are asked at
// once, be it the newest entry or the oldest.
TEST_F(TaskReceiveTest, FakesAnnouncingTheSendersIdCostTheLookupLittle) {
    SilentLocalPort silent;
    ASSERT_GT(silent.port(), 0);
    for (const bool senderNewest : {true, false}) {
        SCOPED_TRACE(senderNewest ? "the sender newest" : "the sender oldest");
        const std::string name = senderNewest ? "newest.bin" : "oldest.bin";
        const std::string content = patternBytes(1000, senderNewest ? 1 : 2);
        const Transfer transfer = makeTransfer({writeSource(name, content)});
        pinToSendersKey(transfer);
        moveStoredAddress(transfer, unusedLocalPort());
        // Ascending by id, as the table gives them: the oldest first.
        std::vector<ServerItem> entries;
        if (!senderNewest) {
            entries.push_back(entryOf(m_sender, ""));
        }
        for (size_t i = 0; i < kCandidatesAtOnce + 8; ++i) {
            entries.push_back(entryAt(silent.port(), m_sender.uid()));
        }
        if (senderNewest) {
            entries.push_back(entryOf(m_sender, ""));
        }
        useCandidates(entries, m_sender.uid());
        ASSERT_TRUE(runToEnd(transfer));
        EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 1);
        EXPECT_EQ(sha256OfFile(saved(name)), sha256Hex(content));
        restartEngine();
    }
}

// Failed files go first, unfinished ones next, finished ones not at all.
TEST_F(TaskReceiveTest, DispatchPullsFailedThenUnfinishedFilesOnly) {
    writeTextFile(appDataDir() + "/maxthreads", "1");
    const Transfer transfer =
        makeTransfer({writeSource("done.txt", "d"), writeSource("open.txt", "o"),
                      writeSource("failed.txt", "f")});
    TransferTaskDb store(TransferTaskDb::Direction::Receive);
    TransferFileStatus done;
    done.status = 1;
    done.offset = 1;
    TransferFileStatus failed;
    failed.status = -1;
    ASSERT_TRUE(store.saveFileStatus(transfer.received.uid, transfer.file("done.txt").uid, done));
    ASSERT_TRUE(
        store.saveFileStatus(transfer.received.uid, transfer.file("failed.txt").uid, failed));

    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    std::vector<std::string> order;
    for (const FakeSender::Read& read : m_sender.reads()) {
        order.push_back(read.fid);
    }
    EXPECT_EQ(order, (std::vector<std::string>{transfer.file("failed.txt").uid,
                                               transfer.file("open.txt").uid}));
    EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 3);
}

}  // namespace
