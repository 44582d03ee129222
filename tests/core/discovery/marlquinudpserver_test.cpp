#include "core/discovery/marlquinudpserver.h"
#include "tests/core/discovery/testpeer.h"
#include "tests/support/datadirguard.h"
#include "tests/support/finisheswithin.h"
#include "tests/support/privatenetwork.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ServerItem = MarlquinUdpServer::ServerItem;
using ServerItemStatus = MarlquinUdpServer::ServerItemStatus;

// The own record's default port, on which the server listens and broadcasts.
constexpr uint16_t kPort = 20168;
// Most tests bind the server to loopback, so test peers can bind the same
// port on other loopback addresses and receive its answers.
constexpr const char* kServerAddress = "127.0.0.1";
constexpr const char* kUidA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUidB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kUidC = "9b2f1c3e-4a5d-4e6f-8a7b-0c1d2e3f4a5b";

ServerInfo peerRecord(const std::string& uid, const std::string& name = "Peer",
                      int32_t port = kPort, const std::string& pwd = "") {
    ServerInfo info;
    info.uid = uid;
    info.name = name;
    info.pwd = pwd;
    info.type = "mac";
    info.port = port;
    return info;
}

// A steady clock that the test moves by hand and that counts its reads, so a
// test can wait until the broadcast loop has run with a given time.
class FakeClock {
public:
    std::function<int64_t()> function() {
        return [this] { return read(); };
    }
    void set(int64_t nowMs) {
        std::lock_guard lock(m_mutex);
        m_now = nowMs;
        m_readsSinceSet = 0;
    }
    // True once the clock was read `reads` times since the last set().
    bool waitForReads(int reads) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_readsSinceSet >= reads; });
    }

private:
    int64_t read() {
        std::lock_guard lock(m_mutex);
        ++m_readsSinceSet;
        m_changed.notify_all();
        return m_now;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int64_t m_now = 1000;
    int m_readsSinceSet = 0;
};

struct Notice {
    ServerItem item;
    ServerItemStatus status;
    // What getServers returned from inside the callback.
    size_t tableSize;
};

class NoticeLog {
public:
    void add(Notice notice) {
        std::lock_guard lock(m_mutex);
        m_notices.push_back(std::move(notice));
        m_changed.notify_all();
    }
    bool waitForCount(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_notices.size() >= count; });
    }
    std::vector<Notice> all() {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Notice> m_notices;
};

std::vector<std::string> uidsOf(const std::vector<ServerItem>& items) {
    std::vector<std::string> uids;
    for (const ServerItem& item : items) {
        uids.push_back(item.server.uid);
    }
    return uids;
}

std::vector<std::string> noticeUids(const std::vector<Notice>& notices) {
    std::vector<std::string> uids;
    for (const Notice& notice : notices) {
        uids.push_back(notice.item.server.uid);
    }
    return uids;
}

// A no-op SIGUSR1 handler without SA_RESTART, sent to every other thread, so
// a thread waiting in a system call returns with EINTR.
void interruptOtherThreads() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    // The handler stays installed: a signal that is still pending must not
    // end the process later.
    ::sigaction(SIGUSR1, &action, nullptr);
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        if (tid != self) {
            ::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR1);
        }
    }
}

TEST(DiscoveryMessages, MessageIsTheMaskedRecordPlusMsg) {
    EXPECT_EQ(
        MarlquinUdpServer::makeMessage("server", peerRecord(kUidA, "Desk", 30000, "s3cret")),
        std::string(R"({ "uid": ")") + kUidA +
            R"(", "name": "Desk", "type": "mac", "pwd": "*", "port": 30000, "msg": "server" })");
    EXPECT_EQ(MarlquinUdpServer::makeMessage("bye", peerRecord(kUidA, "Desk")),
              std::string(R"({ "uid": ")") + kUidA +
                  R"(", "name": "Desk", "type": "mac", "port": 20168, "msg": "bye" })");
}

// Addresses ("a.b.c.d/prefix") put on the test network's device for one
// test and taken off again when it ends.
class LanAddresses {
public:
    explicit LanAddresses(std::vector<std::string> addresses) : m_addresses(std::move(addresses)) {
        for (const std::string& address : m_addresses) {
            m_allAdded = ip("add", address) && m_allAdded;
        }
    }
    ~LanAddresses() {
        for (const std::string& address : m_addresses) {
            ip("del", address);
        }
    }
    bool allAdded() const { return m_allAdded; }

private:
    static bool ip(const std::string& verb, const std::string& address) {
        const std::string command =
            "ip addr " + verb + " " + address + " dev " + privatenetwork::kLanDevice;
        return std::system(command.c_str()) == 0;
    }

    std::vector<std::string> m_addresses;
    bool m_allAdded = true;
};

class DiscoveryServerTest : public PrivateNetworkTest {
protected:
    void SetUp() override {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_me = ServerInfo::me();
    }

    void makeServer(const std::string& bindAddress = kServerAddress, int64_t intervalMs = 50) {
        MarlquinUdpServer::Config config;
        config.bindAddress = bindAddress;
        config.steadyNowMs = m_clock.function();
        config.broadcastIntervalMs = intervalMs;
        config.maxDevices = m_maxDevices;
        m_server = std::make_shared<MarlquinUdpServer>(config);
    }

    bool start() {
        // Asking the table from inside the callback shows that the table's
        // lock is not held while callbacks run (it would hang otherwise).
        MarlquinUdpServer* server = m_server.get();
        return server->start(
            [this, server](ServerItem item, ServerItemStatus status) {
                const size_t tableSize = server->getServers("").size();
                m_notices.add({std::move(item), status, tableSize});
            },
            {});
    }

    void startServer(const std::string& bindAddress = kServerAddress, int64_t intervalMs = 50) {
        makeServer(bindAddress, intervalMs);
        ASSERT_TRUE(start()) << m_server->lastError();
    }

    void send(const TestPeer& from, const ServerInfo& info, const std::string& msg = "server") {
        ASSERT_TRUE(from.send(kServerAddress, kPort, MarlquinUdpServer::makeMessage(msg, info)));
    }

    // Returns once the server has handled every datagram sent to it before:
    // the receive thread answers this "client" request only after them.
    void sync() {
        if (!m_barrier) {
            m_barrier = std::make_unique<TestPeer>("127.0.0.9", kPort);
        }
        send(*m_barrier, peerRecord("barrier"), "client");
        const auto answer = m_barrier->receive(10s);
        ASSERT_TRUE(answer) << "the server did not answer";
    }

    std::vector<ServerItem> table() const { return m_server->getServers(""); }

    // First: the server's threads read the own record from this data directory.
    DataDirGuard m_dataDir;
    ServerInfo m_me;
    FakeClock m_clock;
    size_t m_maxDevices = MarlquinUdpServer::kMaxDevices;
    NoticeLog m_notices;
    std::unique_ptr<TestPeer> m_barrier;
    std::shared_ptr<MarlquinUdpServer> m_server;
};

TEST_F(DiscoveryServerTest, LocalAddressesAreTheDiscoveryOnesOnly) {
    // The namespace has 127.0.0.1 and 10.213.0.1 on lo, 192.168.213.1 on its LAN device.
    EXPECT_EQ(MarlquinUdpServer::localIPs(), std::vector<std::string>{privatenetwork::kLanAddress});
}

// Home and office networks come in every private range and every size: each
// address is this device's own, and announcements go to the broadcast
// address of its network as its netmask makes it.
TEST_F(DiscoveryServerTest, EveryPrivateNetworkOfAnySizeIsAnnouncedOn) {
    const LanAddresses added({"10.23.1.1/16", "192.168.4.1/23", "172.20.9.9/12"});
    ASSERT_TRUE(added.allAdded());
    EXPECT_EQ(MarlquinUdpServer::localIPs(),
              (std::vector<std::string>{privatenetwork::kLanAddress, "10.23.1.1", "192.168.4.1",
                                        "172.20.9.9"}));
    std::vector<std::unique_ptr<TestPeer>> listeners;
    for (const char* broadcast :
         {privatenetwork::kLanBroadcast, "10.23.255.255", "192.168.5.255", "172.31.255.255"}) {
        listeners.push_back(std::make_unique<TestPeer>(broadcast, kPort));
        ASSERT_TRUE(listeners.back()->isBound()) << broadcast;
    }
    makeServer();
    EXPECT_TRUE(m_server->broadcast("hello"));
    for (const auto& listener : listeners) {
        const auto got = listener->receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->text, "hello");
        EXPECT_FALSE(listener->receive(100ms)) << "one announcement per network";
    }
}

TEST_F(DiscoveryServerTest, BroadcastGoesToTheDiscoveryNetworksOnly) {
    TestPeer lan(privatenetwork::kLanBroadcast, kPort);
    TestPeer other("10.255.255.255", kPort);
    ASSERT_TRUE(lan.isBound());
    ASSERT_TRUE(other.isBound());
    makeServer();
    EXPECT_TRUE(m_server->broadcast("hello"));
    EXPECT_EQ(m_server->lastError(), "");
    const auto got = lan.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "hello");
    EXPECT_EQ(got->source, privatenetwork::kLanAddress);
    EXPECT_FALSE(other.receive(300ms));
}

TEST_F(DiscoveryServerTest, FirstAnnouncementNotifiesOnceAndRepeatsRenewIdAndLastSeen) {
    startServer();
    TestPeer peer("127.0.0.2", 0);
    // Announced from another port: the entry is still reached through ours.
    const ServerInfo announced = peerRecord(kUidA, "Peer A", 30000, "*");
    send(peer, announced);
    ASSERT_TRUE(m_notices.waitForCount(1));
    const Notice first = m_notices.all().at(0);
    EXPECT_EQ(first.status, ServerItemStatus::New);
    EXPECT_EQ(first.item.ip, "127.0.0.2");
    EXPECT_EQ(first.item.port, kPort);
    EXPECT_EQ(first.item.server, announced);
    EXPECT_EQ(first.item.lastSeen, 1000);
    EXPECT_EQ(first.tableSize, 1u);

    m_clock.set(2500);
    send(peer, announced);
    send(peer, announced);
    sync();
    EXPECT_EQ(m_notices.all().size(), 1u);
    const auto items = table();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_GT(items[0].id, first.item.id);
    EXPECT_EQ(items[0].lastSeen, 2500);
    EXPECT_EQ(items[0].port, kPort);
    EXPECT_EQ(items[0].server.port, 30000);
}

TEST_F(DiscoveryServerTest, SilentPeerIsDroppedAtSixSecondsWithoutNotice) {
    startServer();
    TestPeer peer("127.0.0.2", 0);
    send(peer, peerRecord(kUidA));
    ASSERT_TRUE(m_notices.waitForCount(1));
    m_server->saveItem("127.0.0.5", kPort, peerRecord(kUidB));

    struct Step {
        int64_t now;
        std::vector<std::string> left;
    };
    const Step steps[] = {
        {1000 + 5999, {kUidA, kUidB}},
        {1000 + 6000, {kUidB}},
        // An entry added by hand has no last-seen time and never expires.
        {1000 + 100'000'000, {kUidB}},
    };
    for (const Step& step : steps) {
        m_clock.set(step.now);
        // Two reads: the expiry pass that read the new time has finished.
        ASSERT_TRUE(m_clock.waitForReads(2));
        EXPECT_EQ(uidsOf(table()), step.left) << step.now;
    }
    EXPECT_EQ(m_notices.all().size(), 1u);
}

// A full table takes a new device in place of the entry heard least
// recently, once that one has missed an announcement; devices that keep
// announcing keep their places, and a device added by hand is always taken
// and never replaced.
TEST_F(DiscoveryServerTest, AFullTableReplacesOnlyDevicesThatMissedAnAnnouncement) {
    constexpr int64_t kAfter = MarlquinUdpServer::kReplaceableAfterMs;
    m_maxDevices = 4;
    startServer();
    // Each from an address of its own, as made-up devices come.
    std::vector<std::unique_ptr<TestPeer>> peers;
    std::vector<ServerInfo> records;
    for (int i = 0; i < 7; ++i) {
        peers.push_back(std::make_unique<TestPeer>("127.0.1." + std::to_string(10 + i), 0));
        records.push_back(peerRecord("device-" + std::to_string(i)));
    }
    const auto announce = [&](int64_t now, std::initializer_list<int> which) {
        m_clock.set(now);
        for (const int i : which) {
            send(*peers[static_cast<size_t>(i)], records[static_cast<size_t>(i)]);
        }
        sync();
    };
    // Nobody missed an announcement: the newcomer is ignored.
    announce(1000, {0, 1, 2, 3, 4});
    m_server->saveItem("127.0.0.77", kPort, peerRecord(kUidC));
    EXPECT_EQ(table().size(), 5u) << "taken by hand beyond the bound";
    announce(1500, {3});
    // device-2 was last heard kAfter ago, device-3 not yet: device-5 takes
    // device-2's place, device-6 finds none.
    announce(1000 + kAfter, {0, 1, 5, 6});
    const auto has = [this](const std::string& uid) {
        const auto uids = uidsOf(table());
        return std::find(uids.begin(), uids.end(), uid) != uids.end();
    };
    for (const char* uid : {"device-0", "device-1", "device-3", "device-5", kUidC}) {
        EXPECT_TRUE(has(uid)) << uid;
    }
    EXPECT_EQ(table().size(), 5u);
    announce(1500 + kAfter, {6});
    EXPECT_TRUE(has("device-6"));
    EXPECT_FALSE(has("device-3"));
    EXPECT_TRUE(has(kUidC)) << "never replaced";
    EXPECT_EQ(noticeUids(m_notices.all()),
              (std::vector<std::string>{"device-0", "device-1", "device-2", "device-3", "device-5",
                                        "device-6"}));
}

// However many devices one address announces, it holds one entry: the last
// one it announced. Made-up devices from a few addresses cannot fill the table.
TEST_F(DiscoveryServerTest, OneAddressHoldsOneEntry) {
    m_maxDevices = 4;
    startServer();
    TestPeer flooder("127.0.1.10", 0);
    for (int i = 0; i < 50; ++i) {
        send(flooder, peerRecord("fake-" + std::to_string(i)));
    }
    TestPeer real("127.0.1.11", 0);
    send(real, peerRecord(kUidA));
    sync();
    EXPECT_EQ(uidsOf(table()), (std::vector<std::string>{"fake-49", kUidA}));
}

TEST_F(DiscoveryServerTest, HandAddedEntryKeepsItsPlaceUntilAnnounced) {
    startServer();
    m_server->saveItem("127.0.0.2", kPort, peerRecord(kUidA, "Typed"));
    m_server->saveItem("127.0.0.2", 30000, peerRecord(kUidA, "Other port"));
    const auto added = table();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].lastSeen, 0);
    EXPECT_EQ(added[0].port, kPort);

    // A present key keeps its id and last-seen time; only the record changes.
    m_server->saveItem("127.0.0.2", kPort, peerRecord(kUidA, "Renamed"));
    const auto renamed = table();
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[0].id, added[0].id);
    EXPECT_EQ(renamed[0].server.name, "Renamed");
    EXPECT_EQ(renamed[0].lastSeen, 0);

    m_clock.set(50'000'000);
    ASSERT_TRUE(m_clock.waitForReads(2));
    EXPECT_EQ(table().size(), 2u);

    // The announcement takes the entry over without a notice (the key was
    // there), and from then on it can expire.
    TestPeer peer("127.0.0.2", 0);
    send(peer, peerRecord(kUidA, "Announced"));
    sync();
    const auto announced = table();
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[1].server.name, "Announced");
    EXPECT_EQ(announced[1].lastSeen, 50'000'000);
    EXPECT_GT(announced[1].id, renamed[1].id);

    m_clock.set(50'006'000);
    ASSERT_TRUE(m_clock.waitForReads(2));
    const auto left = table();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].server.name, "Other port");
    EXPECT_TRUE(m_notices.all().empty());
}

TEST_F(DiscoveryServerTest, ByeRemovesThePeerAndIsReportedEvenForUnknownOnes) {
    startServer();
    TestPeer known("127.0.0.2", 0);
    TestPeer unknown("127.0.0.3", 0);
    send(known, peerRecord(kUidA));
    send(known, peerRecord(kUidA), "bye");
    send(unknown, peerRecord(kUidB), "bye");
    ASSERT_TRUE(m_notices.waitForCount(3));
    const auto notices = m_notices.all();
    EXPECT_EQ(noticeUids(notices), (std::vector<std::string>{kUidA, kUidA, kUidB}));
    for (size_t i = 1; i < notices.size(); ++i) {
        EXPECT_EQ(notices[i].status, ServerItemStatus::Left);
        EXPECT_EQ(notices[i].item.lastSeen, 0);
        EXPECT_EQ(notices[i].item.port, kPort);
        EXPECT_EQ(notices[i].tableSize, 0u);
    }
    EXPECT_EQ(notices[2].item.ip, "127.0.0.3");
    EXPECT_TRUE(table().empty());
}

TEST_F(DiscoveryServerTest, OwnBroadcastsAndOwnAddressesAreIgnored) {
    // Bound to every address, the server hears its own broadcasts.
    startServer("", 20);
    // Three reads of the clock: at least two broadcast rounds have gone out
    // and wait in the socket before the datagrams below.
    ASSERT_TRUE(m_clock.waitForReads(3));
    TestPeer ownLan(privatenetwork::kLanAddress, 0);
    TestPeer ownOther(privatenetwork::kOtherAddress, 0);
    TestPeer plain("127.0.0.2", 0);
    send(ownLan, peerRecord(kUidA));
    // An own address that takes no part in discovery (on lo) is not known as own.
    send(ownOther, peerRecord(kUidB));
    send(plain, peerRecord(kUidC));
    ASSERT_TRUE(m_notices.waitForCount(2));
    EXPECT_EQ(noticeUids(m_notices.all()), (std::vector<std::string>{kUidB, kUidC}));
    const auto items = table();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].ip, privatenetwork::kOtherAddress);
}

TEST_F(DiscoveryServerTest, ClientRequestIsAnsweredToTheSenderWithTheCurrentRecord) {
    startServer();
    TestPeer peer("127.0.0.2", kPort);
    ASSERT_TRUE(peer.isBound());
    send(peer, peerRecord(kUidA), "client");
    const auto answer = peer.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, MarlquinUdpServer::makeMessage("server", m_me));
    EXPECT_EQ(answer->source, kServerAddress);

    // The own record is read for every request.
    ServerInfo changed = m_me;
    changed.name = "Renamed";
    changed.pwd = "s3cret";
    ASSERT_TRUE(ServerInfo::saveMe(changed));
    send(peer, peerRecord(kUidA), "client");
    const auto second = peer.receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, MarlquinUdpServer::makeMessage("server", changed));
    EXPECT_EQ(second->text.find("s3cret"), std::string::npos);

    sync();
    EXPECT_TRUE(table().empty());
    EXPECT_TRUE(m_notices.all().empty());
}

TEST_F(DiscoveryServerTest, MessagesThatAreNoAnnouncementAreIgnored) {
    startServer();
    const size_t base = MarlquinUdpServer::makeMessage("server", peerRecord(kUidA, "")).size();
    // A name that makes the whole message exactly as long as one read.
    const std::string fullName(MarlquinUdpServer::kMaxDatagram - base, 'n');
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"not json", false},
        {R"({"name":"x","port":20168,"msg":"server"})", false},
        {MarlquinUdpServer::makeMessage("server", peerRecord("")), false},
        {MarlquinUdpServer::makeMessage("hello", peerRecord(kUidB)), false},
        {peerRecord(kUidB).toJson(ServerInfo::Pwd::Hidden).toJsonString(), false},
        {R"([{"uid":"x","msg":"server"}])", false},
        // One byte over the limit: the cut text is no JSON any more.
        {MarlquinUdpServer::makeMessage("server", peerRecord(kUidC, fullName + "n")), false},
        {MarlquinUdpServer::makeMessage("server", peerRecord(kUidA, fullName)), true},
    };
    TestPeer peer("127.0.0.2", 0);
    for (const Case& c : cases) {
        ASSERT_TRUE(peer.send(kServerAddress, kPort, c.text));
    }
    sync();
    const auto notices = m_notices.all();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].item.server.name, fullName);
    EXPECT_EQ(table().size(), 1u);
}

TEST_F(DiscoveryServerTest, KeepsListeningAfterEmptyDatagramsAndInterruptedWaits) {
    startServer();
    const TestPeer disturber("127.0.0.3", 0);
    struct Case {
        const char* name;
        std::function<void()> disturb;
    };
    const Case cases[] = {
        {"empty datagram", [&] { ASSERT_TRUE(disturber.send(kServerAddress, kPort, "")); }},
        {"interrupted wait", [] { interruptOtherThreads(); }},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sync();
        std::this_thread::sleep_for(50ms);  // lets the receive wait again; passes either way
        c.disturb();
        const TestPeer peer("127.0.0." + std::to_string(10 + expected), 0);
        send(peer, peerRecord(kUidA));
        ASSERT_TRUE(m_notices.waitForCount(++expected));
        EXPECT_TRUE(m_server->isRunning());
    }
}

TEST_F(DiscoveryServerTest, StopAndDestructionSayByeOnceAndReturnPromptly) {
    enum class Ending { Stop, Destruction };
    for (const Ending ending : {Ending::Stop, Ending::Destruction}) {
        SCOPED_TRACE(ending == Ending::Stop ? "stop" : "destruction");
        TestPeer listener(privatenetwork::kLanBroadcast, kPort);
        ASSERT_TRUE(listener.isBound());
        // The real one-second pause, which stop must not wait out.
        startServer(kServerAddress, 1000);
        const auto announcement = listener.receive();
        ASSERT_TRUE(announcement);
        EXPECT_EQ(announcement->text, MarlquinUdpServer::makeMessage("server", m_me));
        EXPECT_EQ(announcement->source, privatenetwork::kLanAddress);

        std::function<void()> end;
        if (ending == Ending::Stop) {
            end = [server = m_server] { server->stop(); };
        } else {
            // Shared, so the copy that finishesWithin runs drops the last reference.
            auto holder = std::make_shared<std::shared_ptr<MarlquinUdpServer>>(std::move(m_server));
            end = [holder] { holder->reset(); };
        }
        ASSERT_TRUE(finishesWithin(3s, end)) << "the server did not stop";

        std::optional<TestPeer::Datagram> got;
        while ((got = listener.receive(2s)) &&
               got->text.find(R"("msg": "bye")") == std::string::npos) {
        }
        ASSERT_TRUE(got) << "no bye";
        EXPECT_EQ(got->text, MarlquinUdpServer::makeMessage("bye", m_me));
        EXPECT_FALSE(listener.receive(300ms)) << "nothing may follow the bye";
        if (m_server) {
            EXPECT_FALSE(m_server->isRunning());
            m_server->stop();
            EXPECT_FALSE(listener.receive(300ms)) << "a stopped server says bye only once";
        }
    }
}

TEST_F(DiscoveryServerTest, StopBeforeStartSendsNothing) {
    TestPeer listener(privatenetwork::kLanBroadcast, kPort);
    makeServer();
    m_server->stop();
    EXPECT_FALSE(listener.receive(300ms));
}

TEST_F(DiscoveryServerTest, PortHeldElsewhereFailsStartWithTheBindError) {
    makeServer("");
    {
        TestPeer holder("0.0.0.0", kPort);
        ASSERT_TRUE(holder.isBound());
        EXPECT_FALSE(start());
        EXPECT_EQ(m_server->lastError(),
                  "socket bind failed, err:" + std::to_string(EADDRINUSE) + ".");
        EXPECT_FALSE(m_server->isRunning());
    }
    EXPECT_TRUE(start()) << m_server->lastError();
    EXPECT_TRUE(m_server->isRunning());
}

TEST_F(DiscoveryServerTest, StartWhileRunningSaysByeAndStartsAfresh) {
    TestPeer listener(privatenetwork::kLanBroadcast, kPort);
    startServer(kServerAddress, 1000);
    m_server->saveItem("127.0.0.5", kPort, peerRecord(kUidB));
    ASSERT_TRUE(listener.receive());
    ASSERT_TRUE(start());

    std::optional<TestPeer::Datagram> got;
    while ((got = listener.receive()) && got->text.find(R"("msg": "bye")") == std::string::npos) {
    }
    ASSERT_TRUE(got) << "no bye";
    const auto next = listener.receive();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text, MarlquinUdpServer::makeMessage("server", m_me));

    // The table survives, and the new socket and receive thread work.
    TestPeer peer("127.0.0.2", 0);
    send(peer, peerRecord(kUidA));
    ASSERT_TRUE(m_notices.waitForCount(1));
    EXPECT_EQ(uidsOf(table()), (std::vector<std::string>{kUidB, kUidA}));
}

TEST_F(DiscoveryServerTest, GetServersOrdersByLatestAnnouncementAndFiltersByDevice) {
    startServer();
    const TestPeer a1("127.0.0.2", 0);
    const TestPeer b("127.0.0.3", 0);
    // The same device heard on a second address.
    const TestPeer a2("127.0.0.4", 0);
    send(a1, peerRecord(kUidA));
    send(b, peerRecord(kUidB));
    send(a2, peerRecord(kUidA));
    send(a1, peerRecord(kUidA));
    sync();
    std::vector<std::string> ips;
    for (const ServerItem& item : table()) {
        ips.push_back(item.ip);
    }
    EXPECT_EQ(ips, (std::vector<std::string>{"127.0.0.3", "127.0.0.4", "127.0.0.2"}));
    const auto onlyA = m_server->getServers(kUidA);
    ASSERT_EQ(onlyA.size(), 2u);
    EXPECT_EQ(onlyA[0].ip, "127.0.0.4");
    EXPECT_EQ(onlyA[1].ip, "127.0.0.2");
    EXPECT_TRUE(m_server->getServers(kUidC).empty());
}

}  // namespace
