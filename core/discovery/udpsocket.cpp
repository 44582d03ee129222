/*
 * Wraps one IPv4 UDP descriptor. The socket is made lazily by create, bind, setBroadcast or
 * sendTo. Each failure stores a text with errno in m_lastError for the caller to read. shutdown
 * and close are separate, so a reader can be woken before the descriptor is released.
 */
#include "core/discovery/udpsocket.h"

#include "platform/socketutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cerrno>

namespace {

// Strict dotted form only: inet_addr would turn a bad text into
// 255.255.255.255 and send to the whole network segment.
bool toSockAddr(const std::string& address, uint16_t port, sockaddr_in& out) {
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // An empty address means every local interface; bind relies on this, while sendTo refuses
    // empty before calling here.
    if (address.empty()) {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return ::inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

}  // namespace

UdpSocket::~UdpSocket() {
    close();
}

void UdpSocket::setErrnoError(const char* what) {
    // Reads errno at once, so this must follow the failing call before anything else can change
    // it; bind and sendTo set EINVAL themselves for a bad address.
    m_lastError = std::string(what) + ", err:" + std::to_string(errno) + ".";
}

bool UdpSocket::create() {
    if (m_fd >= 0) {
        return true;
    }
    // Close-on-exec, so a program we start does not keep our port bound.
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_fd >= 0) {
        return true;
    }
    setErrnoError("socket creation failed");
    return false;
}

bool UdpSocket::bind(int32_t port, const std::string& address) {
    close();
    if (!create()) {
        return false;
    }
    sockaddr_in local{};
    if (!toSockAddr(address, static_cast<uint16_t>(port & 0xFFFF), local)) {
        errno = EINVAL;
        setErrnoError("socket bind failed");
        return false;
    }
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0) {
        return true;
    }
    setErrnoError("socket bind failed");
    return false;
}

bool UdpSocket::setBroadcast(bool on) {
    if (!create()) {
        return false;
    }
    const int32_t value = on ? 1 : 0;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) == 0) {
        return true;
    }
    m_lastError = "socket(SO_BROADCAST) failed";
    return false;
}

int32_t UdpSocket::recvFrom(std::string& buffer, std::string& sourceAddress, int32_t maxLength) {
    if (m_fd < 0) {
        m_lastError = "invalid socket.";
        return -1;
    }
    // A negative length counts as 0, so neither the buffer size nor the read length can be
    // negative.
    if (maxLength < 0) {
        maxLength = 0;
    }
    if (buffer.size() < static_cast<size_t>(maxLength)) {
        buffer.resize(static_cast<size_t>(maxLength));
    }
    sockaddr_in source{};
    ssize_t n = -1;
    do {
        socklen_t sourceLength = sizeof(source);
        // sourceLength is reset on each try because recvfrom overwrites it.
        n = ::recvfrom(m_fd, buffer.data(), static_cast<size_t>(maxLength), 0,
                       reinterpret_cast<sockaddr*>(&source), &sourceLength);
        // A signal that interrupts the wait is not a failure of the socket.
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        setErrnoError("recvfrom failed");
        return -1;
    }
    char text[INET_ADDRSTRLEN] = {};
    // An address that cannot be printed leaves sourceAddress empty rather than stale.
    sourceAddress = ::inet_ntop(AF_INET, &source.sin_addr, text, sizeof(text)) ? text : "";
    return static_cast<int32_t>(n);
}

int32_t UdpSocket::sendTo(const std::string& address, uint16_t port, const std::string& data) {
    if (!create()) {
        return -1;
    }
    sockaddr_in destination{};
    // Unlike bind, an empty target is refused here instead of meaning any address.
    if (address.empty() || !toSockAddr(address, port, destination)) {
        errno = EINVAL;
        setErrnoError("sentto failed");
        return -1;
    }
    const ssize_t n =
        ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof(destination));
    if (n < 0) {
        setErrnoError("sentto failed");
        return -1;
    }
    return static_cast<int32_t>(n);
}

void UdpSocket::shutdown() {
    platform::shutdownSocket(m_fd);
}

void UdpSocket::close() {
    if (m_fd < 0) {
        return;
    }
    platform::closeSocket(m_fd);
    // Reset to -1 so a second close, or the destructor after an explicit close, does nothing.
    m_fd = -1;
}
