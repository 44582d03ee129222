/*
 * Wraps one IPv4 datagram socket for tests, calling the system directly. The constructor opens and
 * binds the socket and records whether that worked. send and receive use that socket until the
 * destructor closes it. receive waits with poll, so it returns nothing on timeout instead of
 * blocking.
 */
#include "tests/core/discovery/testpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Builds an IPv4 address in network byte order from dotted text and a host-order port. The result
// of inet_pton is not checked.
sockaddr_in addressOf(const std::string& address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &in.sin_addr);
    return in;
}

}  // namespace

TestPeer::TestPeer(const std::string& address, uint16_t port) {
    // If socket fails, m_fd stays negative: m_bound is then false and the destructor skips close.
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = addressOf(address, port);
    // The && short-circuits, so bind is only tried on a real descriptor; m_bound is true only when
    // both steps succeed.
    m_bound =
        m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

TestPeer::~TestPeer() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool TestPeer::send(const std::string& address, uint16_t port, const std::string& text) const {
    const sockaddr_in target = addressOf(address, port);
    const ssize_t n = ::sendto(m_fd, text.data(), text.size(), 0,
                               reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    // A failed sendto returns -1, which never equals the size, so both errors and short sends give
    // false.
    return n == static_cast<ssize_t>(text.size());
}

std::optional<TestPeer::Datagram> TestPeer::receive(std::chrono::milliseconds timeout) const {
    pollfd waiting{m_fd, POLLIN, 0};
    // poll returns 0 on timeout and -1 on error; anything but one ready descriptor ends with no
    // datagram.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) {
        return std::nullopt;
    }
    // 65536 bytes is more than any UDP payload, so no datagram is cut short here.
    std::string buffer(65536, '\0');
    sockaddr_in source{};
    socklen_t sourceLength = sizeof(source);
    const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (n < 0) {
        return std::nullopt;
    }
    // Trims the buffer to the bytes received; an empty datagram gives an empty text, not nullopt.
    buffer.resize(static_cast<size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &source.sin_addr, text, sizeof(text));
    return Datagram{buffer, text};
}
