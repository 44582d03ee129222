#include "core/server/marlquinhttpserver.h"
#include "core/server/peertlsserver.h"
#include "core/util/stringutil.h"
#include "tests/core/server/peerserverfixture.h"
#include "tests/core/server/rawtlsclient.h"
#include "tests/core/server/stubbornpeers.h"
#include "tests/support/finisheswithin.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Whether a TCP connection to 127.0.0.1:`port` is accepted right now.
bool acceptsConnections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return accepted;
}

// The descriptors of this process that listen on `port`.
std::vector<int> listeningDescriptors(int port) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in addr{};
        socklen_t addrSize = sizeof addr;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrSize) == 0 &&
            addr.sin_family == AF_INET && ntohs(addr.sin_port) == port) {
            found.push_back(fd);
        }
    }
    return found;
}

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

using ServerStopTest = PeerServerTest;

TEST_F(ServerStopTest, StopReturnsSoonWhateverPeersHoldingConnectionsDo) {
    const ShareFile share = storeShare("big.png", false);
    // Far more than the socket buffers hold, so writing it waits for the reader.
    const auto bigAnswer = std::make_shared<const std::string>(32 * 1024 * 1024, 'x');
    m_server->onReadThumb = [bigAnswer](const std::string&, const std::string&) {
        return MarlquinHttpServer::OnReadThumbResult{false, "image/png", *bigAnswer};
    };
    // As many peers as a whole worker pool once had, and more.
    const size_t many = 8;
    struct Case {
        const char* name;
        StubbornPeers::Kind kind;
        std::string start;
        size_t peers;
        size_t holding;
    };
    const Case cases[] = {
        // The header of a 16 KiB handshake record, whose body never ends.
        {"handshakes sent a byte at a time", StubbornPeers::Kind::DribblesHandshake,
         std::string("\x16\x03\x01\x40\x00", 5), 2 * many + 3, 2 * many + 3},
        {"requests sent a byte at a time", StubbornPeers::Kind::DribblesRequest,
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", many + 3, many + 3},
        {"large answers read a little at a time", StubbornPeers::Kind::ReadsSlowly,
         "GET /share/thumb/" + share.uid + "?mime=image/png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startServer();
        StubbornPeers peers(c.kind, m_server->listeningPort(), c.start, c.peers);
        ASSERT_TRUE(peers.waitUntil(c.peers, c.holding));

        auto stopped = std::make_shared<Gate>();
        const bool soon = finishesWithin(10s, [server = m_server.get(), stopped] {
            server->stop();
            stopped->open();
        });
        EXPECT_TRUE(soon) << "stop waited for the peers";
        peers.release();
        ASSERT_TRUE(stopped->waitFor(60s));
    }
    // A stop that cut the connections leaves nothing behind for a new start.
    startServer();
    ServerInfo info;
    EXPECT_EQ(client().info(peer(), info).status, 200);
}

TEST_F(ServerStopTest, AnAnswerUnderWayWhenStopBeginsStillArrives) {
    const ShareFile share = storeShare("a.png", false);
    MarlquinHttpServer::Config config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.identity = fixtureIdentity();
    // Room for a loaded machine: the handler returns right after the
    // listening socket closed, and its answer must not be cut off.
    config.stopGrace = 60s;
    MarlquinHttpServer server(config);
    Gate inside;
    std::atomic<int> port = 0;
    server.onReadThumb = [&](const std::string&, const std::string&) {
        inside.open();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (acceptsConnections(port) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return MarlquinHttpServer::OnReadThumbResult{false, "image/png", "the late answer"};
    };
    server.start();
    ASSERT_TRUE(server.waitUntilListening(20s));
    port = server.listeningPort();

    HttpResult result;
    std::thread reader([&] {
        MarlquinHttpClient own;
        result = own.request(MarlquinHttpClient::Method::Get, PeerAddr{"127.0.0.1", port, ""},
                             "/share/thumb/" + share.uid + "?mime=image/png", "");
    });
    EXPECT_TRUE(inside.waitFor(20s));
    server.stop();
    reader.join();
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.data, "the late answer");
}

TEST_F(ServerStopTest, AFailedAcceptLoopIsReportedAndItsSocketNumberIsLeftToItsNextOwner) {
    // Opened first, so that it can take over the listening socket's numbers.
    const std::string path = m_dataDir.root().file("occupant");
    writeTextFile(path, "occupant");
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    struct stat fileStat {};
    ASSERT_EQ(::fstat(file, &fileStat), 0);

    startServer();
    const int port = m_server->listeningPort();
    const std::vector<int> listening = listeningDescriptors(port);
    ASSERT_FALSE(listening.empty());
    // From outside, the accept loop cannot tell this from any other failure
    // to accept: it ends with EINVAL.
    ASSERT_EQ(::shutdown(listening.front(), SHUT_RDWR), 0);
    ASSERT_TRUE(calls.waitForCount(1));
    EXPECT_EQ(callNames(), std::vector<std::string>{stringFormat(
                               "onHttpFailed Server start failed, return %d", EINVAL)});
    EXPECT_FALSE(m_server->waitUntilListening(0ms));

    // Every descriptor of the failed socket is closed, so the port is free;
    // files opened now may get their numbers.
    std::vector<int> occupants;
    for (const int fd : listening) {
        EXPECT_FALSE(isOpen(fd)) << "descriptor " << fd;
        if (!isOpen(fd)) {
            ASSERT_EQ(::fcntl(file, F_DUPFD_CLOEXEC, fd), fd);
            occupants.push_back(fd);
        }
    }

    // The retry after a failure goes through a stop, then listens again.
    startServer();
    ServerInfo info;
    EXPECT_EQ(client().info(peer(), info).status, 200);
    m_server->stop();

    for (const int fd : occupants) {
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0) << "descriptor " << fd << " was closed by the server";
        EXPECT_EQ(st.st_ino, fileStat.st_ino) << "descriptor " << fd;
        ::close(fd);
    }
    ::close(file);
    EXPECT_EQ(calls.count(), 1u);
}

TEST_F(ServerStopTest, ConnectionsAreFollowedUntilTheyClose) {
    const MarlquinHttpServer owner;
    PeerTlsServer server(fixtureIdentity(), owner);
    const int port = server.bindTo("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    // Stopped and joined however the test ends.
    struct Serving {
        PeerTlsServer& server;
        int result = -1;
        std::thread thread{[this] { result = server.serve(); }};
        int stop() {
            server.stopServing();
            if (thread.joinable()) {
                thread.join();
            }
            return result;
        }
        ~Serving() { stop(); }
    } serving{server};

    const auto openConnectionsReach = [&server](size_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (server.openConnections() != expected) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    };
    {
        RawTlsClient held;
        ASSERT_TRUE(held.connect(port));
        ASSERT_TRUE(held.handshake()) << held.error();
        EXPECT_TRUE(openConnectionsReach(1));
        // Requests served and closed, and a handshake the server refused.
        for (int i = 0; i < 3; ++i) {
            MarlquinHttpClient own;
            ServerInfo info;
            EXPECT_EQ(own.info(PeerAddr{"127.0.0.1", port, ""}, info).status, 200);
        }
        RawTlsClient old(RawTlsClient::Options{TLS1_1_VERSION, TLS1_1_VERSION, 0});
        ASSERT_TRUE(old.connect(port));
        EXPECT_FALSE(old.handshake());
    }
    // A connection left recorded would have its number shut down by a later
    // stop, when it may belong to another connection.
    EXPECT_TRUE(openConnectionsReach(0));

    EXPECT_EQ(serving.stop(), 0) << "a stop is no failure";
    EXPECT_FALSE(acceptsConnections(port));
}

}  // namespace
