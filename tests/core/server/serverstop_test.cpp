#include "core/server/marlquinhttpserver.h"
#include "core/util/stringutil.h"
#include "tests/core/server/peerserverfixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

namespace {

using namespace std::chrono_literals;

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

}  // namespace
