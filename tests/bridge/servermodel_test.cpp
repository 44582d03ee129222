/*
 * Runs one device's discovery and peer HTTP services through the ServerModel facade, inside a
 * network namespace of its own, and checks what the interface sees. SetUp gives each test a fresh
 * unused port, an own record that advertises it and an initialised TaskMgr. TearDown shuts TaskMgr
 * down. Tests start the services through start(), which turns every callback into a fixed line in
 * an EventLog. Each test waits on waitUntilListening, then acts as a peer: HTTP requests through
 * MarlquinHttpClient and UDP datagrams from a TestPeer.
 */
#include "bridge/servermodel.h"
#include "bridge/appendtransferfilefromurl.h"
#include "bridge/taskmgr.h"
#include "core/client/marlquinhttpclient.h"
#include "core/discovery/marlquinudpserver.h"
#include "core/records/appdatadir.h"
#include "core/store/transfertaskdb.h"
#include "core/util/fileurl.h"
#include "engine/urlbookmarks.h"
#include "platform/uuid.h"
#include "tests/bridge/bridgetesting.h"
#include "tests/core/discovery/testpeer.h"
#include "tests/engine/enginetesting.h"
#include "tests/support/eventlog.h"
#include "tests/support/finisheswithin.h"
#include "tests/support/localport.h"
#include "tests/support/privatenetwork.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Holds a TCP port on every local address, as another program would.
class TcpPortHolder {
public:
    // Binds the IPv4 wildcard address, so a later bind by the service to the same port fails with
    // EADDRINUSE, as the port test expects. If socket, bind or listen fails, m_held stays false,
    // and the test asserts on that.
    explicit TcpPortHolder(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        m_held = m_fd >= 0 &&
                 ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                 ::listen(m_fd, 1) == 0;
    }
    // Closes only a descriptor that socket() actually returned.
    ~TcpPortHolder() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // Copying is deleted so that exactly one holder closes the descriptor.
    TcpPortHolder(const TcpPortHolder&) = delete;
    TcpPortHolder& operator=(const TcpPortHolder&) = delete;
    bool isHeld() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// Builds a discovery datagram as another device would send it, with msg as its kind. The tests use
// "server" to announce a device and "bye" to leave.
std::string announcement(const std::string& msg, const std::string& uid, const std::string& name) {
    ServerInfo peer;
    peer.uid = uid;
    peer.name = name;
    peer.type = "win";
    peer.port = 20168;
    return MarlquinUdpServer::makeMessage(msg, peer);
}

// One device run through the facade as the application runs it, inside a
// network namespace of its own.
class ServerModelTest : public EngineTest {
protected:
    // The own record is written for the chosen port before any start, so the services advertise
    // m_port and info answers carry m_me.uid.
    void SetUp() override {
        MARLQUIN_REQUIRE_PRIVATE_NETWORK();
        m_port = unusedLocalPort();
        ASSERT_GT(m_port, 0);
        m_me = setOwnRecord(m_port);
        useTestTlsIdentity();
        TaskMgr::globalInit(EngineConfig{20, 2000});
    }

    // Leaves no service listening for the next test, because TaskMgr::shutdown stops the service
    // too, as the shutdown test checks.
    void TearDown() override { TaskMgr::shutdown(); }

    // Each callback writes a line with a fixed prefix, so tests compare whole strings such as
    // "offer <uid> 0". The lambdas hold copies of the shared_ptr, which keeps the log alive for
    // callbacks that run after the test body.
    void start(const std::shared_ptr<EventLog>& log) {
        ServerModel::startOnUdpFailed(
            [log](const std::string& text) { log->add("udp failed: " + text); },
            [log](const std::string& text) { log->add("http failed: " + text); },
            [log](const ExpTransferTask& task, int32_t count) {
                log->add("offer " + task.uid() + " " + std::to_string(count));
            },
            [log](const ExpTransferTask& task, bool accepted) {
                log->add("answer " + task.uid() + (accepted ? " yes" : " no"));
            },
            [log](const std::string& text) { log->add("share: " + text); });
    }

    // Acts as a peer and posts a task offer, carrying no files, to this device's own /task/recv.
    // The tests expect the offer to be logged with count 0.
    HttpResult offerTask(const std::string& tid) {
        TransferTask task;
        task.uid = tid;
        task.local_uid = m_me.uid;
        task.from_me = 0;
        MarlquinHttpClient client;
        return client.request(MarlquinHttpClient::Method::Post, localPeer(m_port), "/task/recv",
                              task.toJson({}).toJsonString());
    }

    int m_port = 0;
    ServerInfo m_me;
};

// Stop must return promptly when nothing was started, and the second call checks that a stop on a
// stopped model still returns.
TEST_F(ServerModelTest, StopWithoutAStartReturnsAtOnce) {
    EXPECT_TRUE(finishesWithin(10s, [] { ServerModel::stop(); }));
    EXPECT_TRUE(finishesWithin(10s, [] { ServerModel::stop(); }));
}

TEST_F(ServerModelTest, StartedDeviceAnswersPeersUntilStopped) {
    auto log = std::make_shared<EventLog>();
    start(log);
    ASSERT_TRUE(ServerModel::waitUntilListening(20s));

    ServerInfo answered;
    {
        // Gone before the stop: a kept-alive connection would hold it.
        MarlquinHttpClient client;
        ASSERT_EQ(client.info(localPeer(m_port), answered).status, 200);
        EXPECT_EQ(answered.uid, m_me.uid);
    }

    // A fresh uid lets the offer line be matched exactly.
    const std::string tid = platform::newUuid();
    ASSERT_EQ(offerTask(tid).status, 200);
    ASSERT_TRUE(log->waitForCount(1));
    EXPECT_EQ(log->events()[0], "offer " + tid + " 0");

    // After stop the listener is gone: waitUntilListening with no wait reports false, and a new
    // request cannot connect, giving status -1.
    ServerModel::stop();
    EXPECT_FALSE(ServerModel::waitUntilListening(0ms));
    MarlquinHttpClient client;
    EXPECT_EQ(client.info(localPeer(m_port), answered).status, -1);
}

TEST_F(ServerModelTest, PortHeldByAnotherProgramFailsBothStartsAndALaterStartListens) {
    auto log = std::make_shared<EventLog>();
    {
        // The UDP and the TCP side of m_port are both taken before the start, so each service
        // fails on its own bind.
        TestPeer udpHolder("0.0.0.0", static_cast<uint16_t>(m_port));
        TcpPortHolder tcpHolder(m_port);
        ASSERT_TRUE(udpHolder.isBound());
        ASSERT_TRUE(tcpHolder.isHeld());
        const std::thread::id caller = std::this_thread::get_id();
        std::thread::id udpBlockThread;
        ServerModel::startOnUdpFailed(
            [&udpBlockThread, log](const std::string& text) {
                udpBlockThread = std::this_thread::get_id();
                log->add("udp failed: " + text);
            },
            [log](const std::string& text) { log->add("http failed: " + text); }, nullptr, nullptr,
            nullptr);
        // The discovery failure is told before the start returns, on this thread.
        ASSERT_EQ(log->count(), 1U);
        EXPECT_EQ(udpBlockThread, caller);
        // The count was 1 when the start returned, so the HTTP failure is reported later and has
        // to be waited for.
        ASSERT_TRUE(log->waitForCount(2));
        // Both texts carry errno EADDRINUSE from the failed bind.
        EXPECT_EQ(log->events()[0],
                  "udp failed: socket bind failed, err:" + std::to_string(EADDRINUSE) + ".");
        EXPECT_EQ(log->events()[1],
                  "http failed: Server start failed, return " + std::to_string(EADDRINUSE));
        EXPECT_FALSE(ServerModel::waitUntilListening(0ms));
    }
    // The interface's retry once the port is free.
    start(log);
    // The holders' scope has ended, so the retry listens and adds no failure line: the count stays
    // at 2.
    EXPECT_TRUE(ServerModel::waitUntilListening(20s));
    EXPECT_EQ(log->count(), 2U);
}

// A second start replaces the first. An offer sent to the new port reaches only the second log,
// and the first log stays empty.
TEST_F(ServerModelTest, RestartTakesTheNewPortAndOnlyTheNewBlocks) {
    auto first = std::make_shared<EventLog>();
    start(first);
    ASSERT_TRUE(ServerModel::waitUntilListening(20s));

    // A new port and own record are taken before the restart, so the second start advertises and
    // binds that port.
    m_port = unusedLocalPort();
    m_me = setOwnRecord(m_port);
    auto second = std::make_shared<EventLog>();
    start(second);
    ASSERT_TRUE(ServerModel::waitUntilListening(20s));
    ASSERT_EQ(offerTask(platform::newUuid()).status, 200);
    ASSERT_TRUE(second->waitForCount(1));
    EXPECT_EQ(first->count(), 0U);
}

TEST_F(ServerModelTest, DeviceChangesReachLiveRegistrationsInOrder) {
    auto log = std::make_shared<EventLog>();
    start(log);
    ASSERT_TRUE(ServerModel::waitUntilListening(20s));
    auto changes = std::make_shared<EventLog>();
    ExpCallBackHandler first;
    ExpCallBackHandler second;
    ServerModel::registerOnDevicesChangeWithHandler(first, [changes] { changes->add("first"); });
    ServerModel::registerOnDevicesChangeWithHandler(second, [changes] { changes->add("second"); });

    TestPeer peer("127.0.0.1", 0);
    ASSERT_TRUE(peer.isBound());
    const std::string peerUid = platform::newUuid();
    ASSERT_TRUE(peer.send("127.0.0.1", static_cast<uint16_t>(m_port),
                          announcement("server", peerUid, "Tablet")));
    // One announcement is one change, seen by both registrations in order.
    ASSERT_TRUE(changes->waitForCount(2));
    EXPECT_EQ(changes->events(), (std::vector<std::string>{"first", "second"}));
    bool listed = false;
    for (const ServerItem& item : ServerModel::devices()) {
        if (item.server().uid() == peerUid) {
            listed = true;
            EXPECT_EQ(item.ip(), "127.0.0.1");
            EXPECT_EQ(item.port(), m_port);
            EXPECT_EQ(item.server().name(), "Tablet");
            // A lastSeen above zero marks an item heard through discovery; a hand-added item keeps
            // 0.
            EXPECT_GT(item.p().lastSeen, 0);
        }
    }
    EXPECT_TRUE(listed);

    // After the close only second is called: 2 earlier events plus 1 make 3, and the exact count
    // below proves first stayed silent.
    first.close();
    // A goodbye from a device that was never listed is still a change.
    ASSERT_TRUE(peer.send("127.0.0.1", static_cast<uint16_t>(m_port),
                          announcement("bye", platform::newUuid(), "Stranger")));
    ASSERT_TRUE(changes->waitForCount(3));
    EXPECT_EQ(changes->events().back(), "second");
    EXPECT_EQ(changes->count(), 3U);
}

// saveItemWithIp adds an item without calling device-change registrations, and the item's lastSeen
// stays 0.
TEST_F(ServerModelTest, DeviceAddedByHandNeverExpiresAndIsNoChange) {
    auto changes = std::make_shared<EventLog>();
    ExpCallBackHandler owner;
    ServerModel::registerOnDevicesChangeWithHandler(owner, [changes] { changes->add("change"); });
    ExpServerInfo info;
    info.setUid(platform::newUuid());
    info.setName("Office PC");
    info.setPort(20170);
    ServerModel::saveItemWithIp("127.0.0.9", 20170, info);

    bool listed = false;
    // The loop takes each item by value, and the checks after updateServer read that same item.
    for (ServerItem item : ServerModel::devices()) {
        if (item.ip() != "127.0.0.9") {
            continue;
        }
        listed = true;
        EXPECT_EQ(item.port(), 20170);
        EXPECT_EQ(item.p().lastSeen, 0);
        EXPECT_EQ(item.server().name(), "Office PC");
        // The interface refreshes an item's record after connecting to it.
        ExpServerInfo fresh = item.server();
        fresh.setName("Office PC 2");
        fresh.setPwd("secret");
        item.updateServer(fresh);
        EXPECT_EQ(item.server().name(), "Office PC 2");
        EXPECT_EQ(item.server().pwd(), "secret");
    }
    EXPECT_TRUE(listed);
    // Zero changes, although a registration was live during the save.
    EXPECT_EQ(changes->count(), 0U);
}

// ip() lists the addresses discovery uses, joined by ", ".
TEST_F(ServerModelTest, AddressesAreTheDiscoveryOnesJoined) {
    // The namespace's other address (10.213.0.1) is on lo: no part in discovery.
    EXPECT_EQ(ServerModel::ip(), privatenetwork::kLanAddress);
    const std::string device = std::string(" dev ") + privatenetwork::kLanDevice;
    // A second address added to the LAN device is appended after the first.
    ASSERT_EQ(std::system(("ip addr add 10.22.0.7/16" + device).c_str()), 0);
    EXPECT_EQ(ServerModel::ip(), std::string(privatenetwork::kLanAddress) + ", 10.22.0.7");
    ASSERT_EQ(std::system(("ip addr del 10.22.0.7/16" + device).c_str()), 0);

    const std::string lan = std::string(privatenetwork::kLanAddress) + "/24" + device;
    // With the LAN address gone, no discovery address is left and ip() is empty.
    ASSERT_EQ(std::system(("ip addr del " + lan).c_str()), 0);
    EXPECT_EQ(ServerModel::ip(), "");
    // Puts the LAN address back with a broadcast address, so later tests find the namespace as it
    // was.
    ASSERT_EQ(std::system(("ip addr add " + lan + " brd +").c_str()), 0);
}

TEST_F(ServerModelTest, NameAndDefaultPort) {
    // 20168 is also the port that the task item name leaves out as the default.
    EXPECT_EQ(ServerModel::defaultPort(), 20168);
    EXPECT_EQ(ServerModel::serverName(), localServerName());
    EXPECT_EQ(ServerModel::serverName(), ExpServerInfo::serverName());
}

TEST_F(ServerModelTest, ShutdownStopsTheServiceFirstAndTheDeviceStartsAgain) {
    // Two cycles show two things: a shutdown, even right after an offer, stops the service within
    // 30s, and a new globalInit and start bring it back.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        auto log = std::make_shared<EventLog>();
        start(log);
        ASSERT_TRUE(ServerModel::waitUntilListening(20s));
        ASSERT_EQ(offerTask(platform::newUuid()).status, 200);
        ASSERT_TRUE(finishesWithin(30s, [] { TaskMgr::shutdown(); }));
        EXPECT_FALSE(ServerModel::waitUntilListening(0ms));
        // Re-initialised at the end of each cycle, so the next cycle and TearDown find TaskMgr
        // running.
        TaskMgr::globalInit(EngineConfig{20, 2000});
    }
}

// The receive side of this device pulls a file from its own send side. The stored receive task
// points at a port where nothing listens, so the sender can only be found through the discovery
// table.
TEST_F(ServerModelTest, ReceivedTaskFindsItsMovedSenderAmongTheKnownDevices) {
    auto log = std::make_shared<EventLog>();
    start(log);
    ASSERT_TRUE(ServerModel::waitUntilListening(20s));

    // This device sends a task to itself: the send side serves the files
    // through its own peer server, the receive side pulls them.
    TempDir user;
    // The name holds '%', '#' and a space, so the file has to survive URL encoding on both sides.
    const std::string source = user.file("sent 100% #1.txt");
    writeTextFile(source, std::string(100000, 'q'));
    TransferTask sent("127.0.0.1", m_port, m_me.uid, m_me.name, m_me.type);
    ExpTransferFileList sentFiles;
    appendTransferFileFromUrl(sent.uid, sentFiles, fileurl::fromPath(source));
    ASSERT_TRUE(TransferTaskDb(TransferTaskDb::Direction::Send).newTask(sent, sentFiles.p()));

    // The receive side knows the sender only at an old port, and its key
    // from the first contact; discovery knows it at its current port.
    MarlquinHttpClient client;
    ServerInfo answered;
    // This first contact yields the peer key that the receive store keeps below.
    const HttpResult first = client.info(PeerAddr{"127.0.0.1", m_port, m_me.pwd}, answered);
    ASSERT_EQ(first.status, 200);
    TransferTask received = sent.remoteView();
    received.ip = "127.0.0.1";
    // An unused port, so reaching the sender needs the discovery item saved below.
    received.port = unusedLocalPort();
    const std::string saveFolder = fileurl::fromPath(user.file("inbox"));
    std::filesystem::create_directories(user.file("inbox"));
    received.root = saveFolder;
    ExpTransferFileList receivedFiles;
    // Each file passes through its peer JSON form, so the receive side keeps only what that form
    // carries.
    for (const TransferFile& file : sentFiles.p()) {
        TransferFile peerForm;
        peerForm.fromPeerJson(file.toPeerJson());
        receivedFiles.p().push_back(peerForm);
    }
    ASSERT_TRUE(receivedFiles.setSaveRootUrl(saveFolder));
    ASSERT_TRUE(saveUrlBookmark(saveFolder, received.uid, received.uid, BookmarkSide::Receive));
    TransferTaskDb receiveStore(TransferTaskDb::Direction::Receive);
    ASSERT_TRUE(receiveStore.newTask(received, receivedFiles.p()));
    ASSERT_TRUE(receiveStore.savePeerKey(received.uid, first.peerKey));
    ServerModel::saveItemWithIp("127.0.0.1", m_port, *ExpServerInfo::me());

    // false selects the receive side, matching taskIdxByTid(uid, false) below.
    TaskMgr::startTaskWithTid(received.uid, false);
    // Status leaves 0 when the task ends. 1 means success, and on any other value the stored error
    // text is printed.
    ASSERT_TRUE(eventually([&received] {
        const int32_t row = TaskMgr::taskIdxByTid(received.uid, false);
        const std::optional<TaskMgrTaskItem> item = TaskMgr::taskAtIdx(row);
        return item && item->status != 0;
    }));
    const TaskMgrTaskItem item = *TaskMgr::taskAtIdx(TaskMgr::taskIdxByTid(received.uid, false));
    EXPECT_EQ(item.status, 1) << item.error;
    ASSERT_EQ(receivedFiles.count(), 1);
    const std::string savedPath = receivedFiles.p()[0].save_path;
    // rfind at position 0 checks that the saved path starts with the inbox folder.
    EXPECT_EQ(savedPath.rfind(user.file("inbox/"), 0), 0U) << savedPath;
    EXPECT_TRUE(readTextFile(savedPath) == std::string(100000, 'q')) << savedPath;
}

}  // namespace
