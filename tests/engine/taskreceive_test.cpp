#include "core/client/publickeypin.h"
#include "core/records/appdatadir.h"
#include "core/store/transfertaskdb.h"
#include "engine/engineglobals.h"
#include "engine/filedownload.h"
#include "engine/peerlookup.h"
#include "engine/taskstart.h"
#include "engine/taskstop.h"
#include "tests/engine/receivetesting.h"
#include "tests/support/localport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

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
        ServerInfo record;
        record.uid = sender.uid();
        record.name = "Sender";
        record.type = "mac";
        record.pwd = pwd;
        record.port = ServerInfo::kDefaultPort;
        return ServerItem("127.0.0.1", sender.port(), record);
    }
    using ReceiveTest::entryOf;

    void moveStoredAddress(const Transfer& transfer, int port) {
        ASSERT_TRUE(
            TransferTaskDb(TransferTaskDb::Direction::Receive)
                .updateTaskServer(transfer.received.uid, "127.0.0.1", port, transfer.received.pwd));
    }
};

// Another device now answers at the stored address: it is asked who it is
// without the task's password, passed over, and never sent anything else.
// The sender is found through the table, where the user entered it with its
// password, and its address is kept for the next start.
TEST_F(TaskReceiveTest, ADeviceThatIsNotTheSenderIsPassedOverWithoutThePassword) {
    FakeSender sender(platform::newUuid(), "secret");
    ASSERT_TRUE(sender.start());
    FakeSender impostor(platform::newUuid());
    ASSERT_TRUE(impostor.start());
    const std::string content = patternBytes(1000, 4);
    const Transfer transfer = makeTransfer({writeSource("a.bin", content)}, sender);
    moveStoredAddress(transfer, impostor.port());
    useCandidates({entryOf(sender, "secret")}, sender.uid());

    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.successes, 1);
    EXPECT_EQ(sha256OfFile(saved("a.bin")), sha256Hex(content));

    const auto impostorSaw = impostor.server().requests();
    ASSERT_EQ(impostorSaw.size(), 1u);
    EXPECT_EQ(impostorSaw[0].path, "/");
    EXPECT_EQ(impostorSaw[0].header("X-PWD"), "");
    EXPECT_EQ(sender.server().requestsTo("/task/recv/start").size(), 1u);
    EXPECT_EQ(sender.server().requestsTo("/task/recv/start")[0].header("X-PWD"), "secret");

    TransferTask stored;
    ASSERT_EQ(
        TransferTaskDb(TransferTaskDb::Direction::Receive).task(transfer.received.uid, stored), 1);
    EXPECT_EQ(stored.port, sender.port());
    EXPECT_EQ(stored.pwd, "secret");
    ASSERT_TRUE(waitUntil([&] { return entryOf(transfer.key()).task.port == sender.port(); }));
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

// Nobody answers as the sender: an announced entry holds only the masked
// password and is refused. Every unfinished file fails with the text that
// asks the user to connect the device by hand, and nobody is told a start.
TEST_F(TaskReceiveTest, NoAnsweringSenderFailsEveryFile) {
    FakeSender sender(platform::newUuid(), "secret");
    ASSERT_TRUE(sender.start());
    const Transfer transfer =
        makeTransfer({writeSource("a.txt", "a"), writeSource("b.txt", "b")}, sender);
    moveStoredAddress(transfer, unusedLocalPort());
    useCandidates({entryOf(sender, "*")}, sender.uid());

    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitForEnd(transfer));
    EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 2);
    for (const TransferFile& file : transfer.receivedFiles) {
        const TransferFileStatus st = fileOf(transfer.key(), file.uid).st;
        EXPECT_EQ(st.status, -1);
        // This device found no sender: not the other device's failure.
        EXPECT_FALSE(st.remote);
        EXPECT_EQ(st.error, kNoPeerError);
    }
    for (const auto& seen : sender.server().requests()) {
        EXPECT_EQ(seen.path, "/") << "only asked who it is";
    }
    stopEngine();
}

// A stop while the lookup asks one candidate ends the lookup before the next.
TEST_F(TaskReceiveTest, StopEndsTheLookupBeforeTheNextCandidate) {
    // One worker: a job posted after the lookup's runs once the lookup ended.
    writeTextFile(appDataDir() + "/maxthreads", "1");
    FakeSender held(platform::newUuid());
    held.holdInfoWhile([] { return true; });
    ASSERT_TRUE(held.start());
    FakeSender next(held.uid());
    ASSERT_TRUE(next.start());
    const Transfer transfer = makeTransfer({writeSource("a.txt", "a")}, held);
    moveStoredAddress(transfer, unusedLocalPort());
    useCandidates({entryOf(held, ""), entryOf(next, "")}, held.uid());

    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(held.server().waitForRequests(1));
    tasksmgr_stopTask(transfer.key());
    ASSERT_TRUE(waitUntil([&] { return !entryOf(transfer.key()).isRunning(); }));
    // The lookup's aborted request ends its job; the next candidate is never asked.
    auto owner = std::make_shared<MarlquinHttpClientPool::Handler::P>();
    auto lookupEnded = std::make_shared<std::promise<void>>();
    std::future<void> ended = lookupEnded->get_future();
    clientPool().post(
        owner, [lookupEnded](MarlquinHttpClient*) { lookupEnded->set_value(); }, 1);
    ASSERT_EQ(ended.wait_for(90s), std::future_status::ready);
    EXPECT_TRUE(next.server().requests().empty());
    EXPECT_EQ(fileOf(transfer.key(), transfer.file("a.txt").uid).st.status, 0);
    stopEngine();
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
    EXPECT_EQ(st.error, kNoPeerError);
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
