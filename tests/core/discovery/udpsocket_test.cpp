/*
 * Tests UdpSocket on loopback and the private test network: bind errors, datagram cutting, sending
 * on an unbound socket, and broadcast permission. It also covers descriptor 0 and waking a blocked
 * receive. TestPeer plays the other end, so failures come from UdpSocket and not from a shared
 * helper. Each expected error is the literal message prefix plus the errno suffix built by
 * errnoSuffix.
 */
#include "core/discovery/udpsocket.h"
#include "tests/core/discovery/testpeer.h"
#include "tests/support/privatenetwork.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Fixed port shared by the tests; holders and listeners close at scope end so the next test can
// bind it again.
constexpr uint16_t kPort = 20168;

// Formats the tail that UdpSocket appends to its error text, e.g. err 13 gives ", err:13.".
std::string errnoSuffix(int err) {
    return ", err:" + std::to_string(err) + ".";
}

// A default-made socket has no descriptor, so receive fails with -1 instead of opening one.
TEST(UdpSocket, ReceiveWithoutSocketFails) {
    UdpSocket socket;
    std::string buffer;
    std::string source;
    EXPECT_FALSE(socket.isOpen());
    EXPECT_EQ(socket.recvFrom(buffer, source, 100), -1);
    EXPECT_EQ(socket.lastError(), "invalid socket.");
}

using UdpSocketNetwork = PrivateNetworkTest;

// The holder takes the wildcard address on kPort. Both a specific loopback bind and an
// empty-address bind then collide with EADDRINUSE. An address that does not parse is reported as
// EINVAL.
TEST_F(UdpSocketNetwork, BindFailures) {
    TestPeer holder("0.0.0.0", kPort);
    ASSERT_TRUE(holder.isBound());
    struct Case {
        const char* address;
        std::string error;
    };
    const Case cases[] = {
        {"127.0.0.1", "socket bind failed" + errnoSuffix(EADDRINUSE)},
        {"", "socket bind failed" + errnoSuffix(EADDRINUSE)},
        {"127.0.0.300", "socket bind failed" + errnoSuffix(EINVAL)},
    };
    for (const Case& c : cases) {
        // A fresh socket per case, so lastError reflects only that case's bind.
        UdpSocket socket;
        EXPECT_FALSE(socket.bind(kPort, c.address)) << c.address;
        EXPECT_EQ(socket.lastError(), c.error) << c.address;
    }
}

// All three datagrams are queued before the first read, so the reads see them in order.
TEST_F(UdpSocketNetwork, ReceiveCutsLongDatagramsAndReportsEmptyOnes) {
    UdpSocket socket;
    ASSERT_TRUE(socket.bind(kPort, "127.0.0.1"));
    TestPeer sender("127.0.0.2", 0);
    const std::string text(2000, 'x');
    ASSERT_TRUE(sender.send("127.0.0.1", kPort, std::string(2000, 'x')));
    ASSERT_TRUE(sender.send("127.0.0.1", kPort, ""));
    ASSERT_TRUE(sender.send("127.0.0.1", kPort, "after"));

    std::string buffer;
    std::string source;
    // The 2000-byte datagram is cut at the 1472 limit and the count returned is the cut length.
    EXPECT_EQ(socket.recvFrom(buffer, source, 1472), 1472);
    EXPECT_EQ(buffer, text.substr(0, 1472));
    EXPECT_EQ(source, "127.0.0.2");
    // Cleared so the next check proves an empty datagram still fills in its source.
    source.clear();
    EXPECT_EQ(socket.recvFrom(buffer, source, 1472), 0);
    EXPECT_EQ(source, "127.0.0.2");
    // The rest of the long datagram is gone, not read as the next one.
    EXPECT_EQ(socket.recvFrom(buffer, source, 1472), 5);
    EXPECT_EQ(buffer.substr(0, 5), "after");
    // The buffer keeps the limit's size, so callers must use the returned count, not
    // buffer.size().
    EXPECT_EQ(buffer.size(), 1472u);
}

// sendTo on a never-bound socket opens one itself.
TEST_F(UdpSocketNetwork, SendToMakesAnUnboundSocketAndRejectsBadAddresses) {
    TestPeer receiver("127.0.0.1", kPort);
    UdpSocket socket;
    EXPECT_EQ(socket.sendTo("127.0.0.1", kPort, "hi"), 2);
    EXPECT_TRUE(socket.isOpen());
    const auto got = receiver.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "hi");
    EXPECT_EQ(socket.sendTo("", kPort, "x"), -1);
    EXPECT_EQ(socket.sendTo("1.2.3", kPort, "x"), -1);
    // Only the last failure is checked: an address that does not parse, "1.2.3", gives EINVAL.
    EXPECT_EQ(socket.lastError(), "sentto failed" + errnoSuffix(EINVAL));
    // An empty datagram is a datagram, not a failure.
    EXPECT_EQ(socket.sendTo("127.0.0.1", kPort, ""), 0);
    const auto empty = receiver.receive();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
}

TEST_F(UdpSocketNetwork, BindStartsAFreshSocketWithoutTheBroadcastOption) {
    // The listener sits on the LAN broadcast address so a broadcast to kPort reaches it.
    TestPeer listener(privatenetwork::kLanBroadcast, kPort);
    ASSERT_TRUE(listener.isBound());
    UdpSocket socket;
    // Without the option the system refuses broadcasts.
    EXPECT_EQ(socket.sendTo(privatenetwork::kLanBroadcast, kPort, "x"), -1);
    EXPECT_EQ(socket.lastError(), "sentto failed" + errnoSuffix(EACCES));
    ASSERT_TRUE(socket.setBroadcast(true));
    EXPECT_EQ(socket.sendTo(privatenetwork::kLanBroadcast, kPort, "on"), 2);
    const auto got = listener.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "on");

    // Binds kPort + 1 so it does not collide with the listener. The broadcast refusal afterwards
    // shows that bind replaced the socket and dropped the option set earlier.
    ASSERT_TRUE(socket.bind(kPort + 1, ""));
    EXPECT_EQ(socket.sendTo(privatenetwork::kLanBroadcast, kPort, "x"), -1);
    EXPECT_EQ(socket.lastError(), "sentto failed" + errnoSuffix(EACCES));
}

// Closes standard input for its lifetime, as a program started with `<&-` has it.
class StdinClosed {
public:
    // Moves standard input to a close-on-exec copy at 3 or above, then closes 0, so the next new
    // descriptor gets 0. If the copy fails, m_saved is -1 and nothing is restored.
    StdinClosed() : m_saved(::fcntl(0, F_DUPFD_CLOEXEC, 3)) { ::close(0); }
    ~StdinClosed() {
        if (m_saved >= 0) {
            ::dup2(m_saved, 0);
            ::close(m_saved);
        }
    }
    StdinClosed(const StdinClosed&) = delete;
    StdinClosed& operator=(const StdinClosed&) = delete;

private:
    int m_saved;
};

// With standard input closed the first socket gets descriptor 0; it must be
// treated as the open socket it is.
TEST_F(UdpSocketNetwork, DescriptorZeroIsARealSocket) {
    // Declared before the socket so the socket gets descriptor 0. It is also destroyed after the
    // socket, so 0 is free again before stdin is put back.
    StdinClosed stdinClosed;
    UdpSocket socket;
    ASSERT_TRUE(socket.bind(kPort, "127.0.0.1"));
    // fcntl on descriptor 0 succeeds and shows the close-on-exec flag, which a socket in slot 0
    // has here.
    ASSERT_EQ(::fcntl(0, F_GETFD), FD_CLOEXEC) << "the socket should be descriptor 0";
    EXPECT_TRUE(socket.isOpen());
    TestPeer sender("127.0.0.2", 0);
    ASSERT_TRUE(sender.send("127.0.0.1", kPort, "zero"));
    std::string buffer;
    std::string source;
    EXPECT_EQ(socket.recvFrom(buffer, source, 100), 4);
    socket.close();
    EXPECT_FALSE(socket.isOpen());
    // F_GETFD returns -1 on a closed descriptor, so this proves close really freed 0.
    EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "close must release descriptor 0";
}

TEST_F(UdpSocketNetwork, ShutdownWakesAWaitingReceiveAndKeepsTheDescriptor) {
    // Shared with the detached thread, so the socket and promise outlive an early return from a
    // failed assertion.
    auto socket = std::make_shared<UdpSocket>();
    ASSERT_TRUE(socket->bind(kPort, "127.0.0.1"));
    auto received = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> result = received->get_future();
    std::thread([socket, received] {
        std::string buffer;
        std::string source;
        received->set_value(socket->recvFrom(buffer, source, 100));
    }).detach();
    std::this_thread::sleep_for(100ms);  // lets the reader start waiting; passes either way
    socket->shutdown();
    EXPECT_TRUE(socket->isOpen());
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready)
        << "shutdown did not wake the waiting receive";
    // A receive woken by shutdown returns 0, the same as an empty datagram.
    EXPECT_EQ(result.get(), 0);
    socket->close();
    EXPECT_FALSE(socket->isOpen());
}

}  // namespace
