#include "platform/socketutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cerrno>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SocketUtil, ErrorTextIsTheSystemsText) {
    EXPECT_EQ(platform::errorText(EADDRINUSE), "Address already in use");
    EXPECT_EQ(platform::errorText(ECONNREFUSED), "Connection refused");
}

// An unbound datagram socket: nothing is sent or received on any network.
TEST(SocketUtil, ShutdownWakesAWaitingReceiveAndCloseReleasesTheDescriptor) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    auto received = std::make_shared<std::promise<ssize_t>>();
    std::future<ssize_t> result = received->get_future();
    std::thread([fd, received] {
        char byte = 0;
        received->set_value(::recv(fd, &byte, 1, 0));
    }).detach();
    std::this_thread::sleep_for(100ms);  // lets the reader start waiting; passes either way
    platform::shutdownSocket(fd);
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << "the receive still waits";
    EXPECT_EQ(result.get(), 0);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "shutdown must keep the descriptor";

    platform::closeSocket(fd);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    // Negative descriptors mean "no socket" and are left alone.
    platform::shutdownSocket(-1);
    platform::closeSocket(-1);
}

}  // namespace
