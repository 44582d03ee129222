/*
 * Finds loopback TCP ports for tests by binding to port 0 and reading back the number the system
 * chose. unusedLocalPort closes its socket at once. SilentLocalPort keeps a listening socket open
 * until it is destroyed and never accepts, so connections complete into the backlog and nothing
 * answers.
 */
#include "tests/support/localport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connections the system completes for a SilentLocalPort before it refuses.
constexpr int kSilentBacklog = 128;

}  // namespace

int unusedLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t length = sizeof(addr);
    // Stays -1 if bind or getsockname fails; the socket is closed either way.
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

SilentLocalPort::SilentLocalPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    // The zeroed address leaves the port at 0 for the system to choose; if any step fails, m_port
    // stays -1 and the destructor still closes the socket.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::listen(m_fd, kSilentBacklog) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        m_port = ntohs(addr.sin_port);
    }
}

SilentLocalPort::~SilentLocalPort() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}
