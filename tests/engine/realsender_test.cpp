#include "core/client/publickeypin.h"
#include "core/server/marlquinhttpserver.h"
#include "engine/engineglobals.h"
#include "engine/senderread.h"
#include "engine/taskstart.h"
#include "engine/taskstop.h"
#include "tests/engine/receivetesting.h"
#include "tests/support/localport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr int64_t kMiB = 1024 * 1024;

// Both devices in one process, as the core service wires them: the real peer
// server on 127.0.0.1 answers with the sender's reads and hands the
// receiver's start, stop and progress reports to the same engine, whose
// sent task follows the transfer.
class RealSenderTest : public ReceiveTest {
protected:
    void SetUp() override {
        ReceiveTest::SetUp();
        MarlquinHttpServer::Config config;
        config.bindAddress = "127.0.0.1";
        config.port = 0;
        const std::string tls = MARLQUIN_TEST_TLS_DIR;
        config.identity =
            TlsIdentity{readTextFile(tls + "/cert.pem"), readTextFile(tls + "/key.pem")};
        m_server = std::make_unique<MarlquinHttpServer>(config);
        m_server->onReadFile = readSentFile;
        m_server->onStartTask = [](const std::string& tid) { tasksmrg_startTask({tid, true}); };
        m_server->onStopTask = [](const std::string& tid) { tasksmgr_stopTask({tid, true}); };
        m_server->onRecvProgress = [](const std::string& tid, const std::string& fid,
                                      const TransferFileStatus& status) {
            statusCommitter().takePeerReport({tid, true}, fid, status);
        };
        m_server->start();
        ASSERT_TRUE(m_server->waitUntilListening(20s));
    }
    void TearDown() override {
        // As the core service does: the server first, since its workers call
        // into the engine. It waits for the engine's idle connections.
        m_server->stop();
        ReceiveTest::TearDown();
    }

    Transfer makeTransfer(const std::vector<std::string>& sources) {
        return ReceiveTest::makeTransfer(
            sources, PeerAddr{"127.0.0.1", m_server->listeningPort(), ""}, ServerInfo::me().uid);
    }
    // Both halves ended with every file done.
    bool bothSidesDone(const Transfer& transfer) {
        return waitUntil([&] {
            for (const TaskKey& key : {transfer.key(), TaskKey{transfer.sent.uid, true}}) {
                const TaskEntry entry = entryOf(key);
                if (entry.isRunning() || entry.task.st.total == 0 ||
                    entry.task.st.successes != entry.task.st.total) {
                    return false;
                }
            }
            return true;
        });
    }

    std::unique_ptr<MarlquinHttpServer> m_server;
};

TEST_F(RealSenderTest, FilesAndAFolderArriveAndBothSidesComplete) {
    std::map<std::string, std::string> sent;
    sent["empty.bin"] = "";
    sent["over-ten.bin"] = patternBytes(10 * kMiB + 1, 1);
    for (int i = 0; i < 40; ++i) {
        sent["album/" + std::string(i % 4 == 0 ? "nested/" : "") + "p" + std::to_string(i) +
             ".raw"] = patternBytes(static_cast<size_t>(1000 + i), static_cast<uint32_t>(i));
    }
    for (const auto& [relative, content] : sent) {
        writeSource(relative, content);
    }
    const Transfer transfer = makeTransfer(
        {m_sources.file("empty.bin"), m_sources.file("over-ten.bin"), m_sources.file("album")});
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(bothSidesDone(transfer));
    for (const auto& [relative, content] : sent) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(sha256OfFile(saved(relative)), sha256Hex(content));
    }
}

// A stop of the receiver reaches the sender's task as well, and the next
// start resumes both.
TEST_F(RealSenderTest, StopAndStartAgain) {
    const std::string content = patternBytes(25 * kMiB, 9);
    const Transfer transfer = makeTransfer({writeSource("big.bin", content)});
    const std::string fid = transfer.file("big.bin").uid;
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(waitUntil([&] { return fileOf(transfer.key(), fid).st.offset > 0; }));
    tasksmgr_stopTask(transfer.key());
    ASSERT_TRUE(waitUntil([&] {
        return !entryOf(transfer.key()).isRunning() &&
               !entryOf(TaskKey{transfer.sent.uid, true}).isRunning();
    }));
    tasksmrg_startTask(transfer.key());
    ASSERT_TRUE(drainTaskQueue());
    ASSERT_TRUE(bothSidesDone(transfer));
    EXPECT_EQ(sha256OfFile(saved("big.bin")), sha256Hex(content));
    EXPECT_EQ(entryOf(transfer.key()).task.st.failed, 0);
}

// A sender with a password that moved is announced with the masked
// password only. The receiver's lookups pass that entry over without a
// question, so however often the task is started, the sender counts no
// wrong password against the receiver's address, and the right password
// from there is still answered.
TEST_F(RealSenderTest, LookupsOfAMovedSenderWithAPasswordCountNoWrongPassword) {
    ServerInfo me = ServerInfo::me();
    me.pwd = "sender secret";
    ASSERT_TRUE(ServerInfo::saveMe(me));
    const Transfer transfer =
        ReceiveTest::makeTransfer({writeSource("a.txt", "a")},
                                  PeerAddr{"127.0.0.1", m_server->listeningPort(), me.pwd}, me.uid);
    TransferTaskDb received(TransferTaskDb::Direction::Receive);
    const std::string tls = MARLQUIN_TEST_TLS_DIR;
    ASSERT_TRUE(received.savePeerKey(transfer.received.uid,
                                     publicKeyPinOfPem(readTextFile(tls + "/cert.pem"))));
    ASSERT_TRUE(
        received.updateTaskServer(transfer.received.uid, "127.0.0.1", unusedLocalPort(), me.pwd));
    ServerInfo announced = me;
    announced.pwd = "*";
    const MarlquinUdpServer::ServerItem entry("127.0.0.1", m_server->listeningPort(), announced);
    setDiscovered([entry](const std::string&) { return std::vector{entry}; });

    for (int lookup = 0; lookup < 10; ++lookup) {
        ASSERT_TRUE(runToEnd(transfer));
        ASSERT_EQ(fileOf(transfer.key(), transfer.file("a.txt").uid).st.status, -1);
    }
    MarlquinHttpClient client;
    ServerInfo answered;
    EXPECT_EQ(
        client.info(PeerAddr{"127.0.0.1", m_server->listeningPort(), me.pwd}, answered).status,
        200);
}

}  // namespace
