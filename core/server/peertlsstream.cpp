/*
 * Carries one peer's TLS connection over a non-blocking socket: each OpenSSL call that cannot
 * finish yet is retried once poll reports the socket ready, and waitForTls turns the TLS error
 * into the event to wait for. Reads are bounded by a byte budget and by the earliest of the I/O
 * timeout, the read deadline and the pace, which readLimit picks. The first reason a read was cut
 * off is kept in m_cut, while failures that leave nothing usable set m_failed. The budget starts
 * at zero, so reads fail until allowReads is called.
 */
#include "core/server/peertlsstream.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace {

// Clamps because the OpenSSL read and write calls take an int length; a 3 GiB buffer is handled at
// most INT_MAX bytes per call.
int toInt(size_t size) {
    return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

}  // namespace

PeerTlsStream::PeerTlsStream(SSL* ssl, int sock, std::string remoteIp, int remotePort,
                             std::chrono::milliseconds ioTimeout)
    : m_ssl(ssl),
      m_sock(sock),
      m_remoteIp(std::move(remoteIp)),
      m_remotePort(remotePort),
      m_ioTimeout(ioTimeout) {}

// Each pass waits at most the I/O timeout and never past `deadline`, so a silent peer ends the
// handshake within both.
bool PeerTlsStream::handshake(Clock::time_point deadline) {
    while (true) {
        const int result = SSL_accept(m_ssl);
        if (result == 1) {
            return true;
        }
        if (!waitForTls(result, std::min(deadline, ioDeadline()))) {
            m_failed = true;
            return false;
        }
    }
}

bool PeerTlsStream::waitForRequest(Clock::time_point until) {
    return SSL_pending(m_ssl) > 0 || waitFor(POLLIN, until);
}

// Also resets the pace to a default BodyPace, so a pace set by requirePace lasts only until the
// next allowReads.
void PeerTlsStream::allowReads(size_t bytes, Clock::time_point deadline) {
    m_readBudget = bytes;
    m_readDeadline = deadline;
    m_pace = BodyPace{};
}

void PeerTlsStream::requirePace(Clock::time_point start, std::chrono::milliseconds grace,
                                size_t bytesPerSecond) {
    m_pace = BodyPace{start, grace, bytesPerSecond};
    // Only bytes read after this call count toward the pace.
    m_paceRead = 0;
}

bool PeerTlsStream::hungUp() const {
    // With no events requested and a zero timeout, poll does not block and reports only the
    // conditions it always reports.
    pollfd entry{m_sock, 0, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool PeerTlsStream::readable() const {
    return SSL_pending(m_ssl) > 0 || waitFor(POLLIN, readLimit().until);
}

bool PeerTlsStream::writable() const {
    return waitFor(POLLOUT, ioDeadline());
}

ssize_t PeerTlsStream::read(char* ptr, size_t size) {
    if (size == 0) {
        return 0;
    }
    if (m_readBudget == 0) {
        return cutOff(Cut::Budget);
    }
    // Never asks for more than the budget left: with a budget of 100 and a size of 4096, at most
    // 100 bytes are read.
    const int wanted = toInt(std::min(size, m_readBudget));
    while (true) {
        const int got = SSL_read(m_ssl, ptr, wanted);
        if (got > 0) {
            m_readBudget -= static_cast<size_t>(got);
            m_paceRead += static_cast<size_t>(got);
            return got;
        }
        // The peer closed the TLS session in order, which is reported as 0 like an end of file.
        if (SSL_get_error(m_ssl, got) == SSL_ERROR_ZERO_RETURN) {
            return 0;
        }
        // Recomputed on every pass: the I/O timeout counts from now, so it bounds each single wait
        // rather than the whole read.
        const ReadLimit limit = readLimit();
        if (!waitForTls(got, limit.until)) {
            // Out of time, the connection still works; otherwise it failed.
            return Clock::now() >= limit.until ? cutOff(limit.cut) : fail();
        }
    }
}

ssize_t PeerTlsStream::write(const char* ptr, size_t size) {
    if (size == 0) {
        return 0;
    }
    // A write that must wait is repeated with the same bytes, as TLS requires.
    const int length = toInt(size);
    while (true) {
        const int written = SSL_write(m_ssl, ptr, length);
        if (written > 0) {
            return written;
        }
        if (!waitForTls(written, ioDeadline())) {
            return fail();
        }
    }
}

void PeerTlsStream::remoteAddress(std::string& ip, int& port) const {
    ip = m_remoteIp;
    port = m_remotePort;
}

void PeerTlsStream::localAddress(std::string& ip, int& port) const {
    // When getsockname or inet_ntop fails, `ip` and `port` keep what the caller put in them.
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    char text[INET_ADDRSTRLEN] = {};
    if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &size) == 0 &&
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) != nullptr) {
        ip = text;
        port = ntohs(addr.sin_port);
    }
}

bool PeerTlsStream::waitFor(short events, Clock::time_point until) const {
    while (true) {
        // Rounded up, so a wait that ends for its time ends at `until` or later.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        // A time already passed returns false without polling.
        if (left <= 0) {
            return false;
        }
        pollfd entry{m_sock, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready > 0) {
            // A hang-up or an error is readable too: the next TLS step tells what it means.
            return true;
        }
        // EINTR polls again with the time left recomputed; any other poll failure ends the wait.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool PeerTlsStream::waitForTls(int result, Clock::time_point until) {
    // A TLS read may need the socket writable and a write may need it readable, so the event
    // waited for follows the TLS error, not the call.
    switch (SSL_get_error(m_ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return waitFor(POLLIN, until);
        case SSL_ERROR_WANT_WRITE:
            return waitFor(POLLOUT, until);
        default:
            // The failure's details stay out of the next connection's way.
            ERR_clear_error();
            return false;
    }
}

PeerTlsStream::Clock::time_point PeerTlsStream::ioDeadline() const {
    return Clock::now() + m_ioTimeout;
}

// Ties go to the later check: with the I/O timeout in 30 s, the read deadline in 10 s and the pace
// falling behind in 5 s, the result is now + 5 s with Pace.
PeerTlsStream::ReadLimit PeerTlsStream::readLimit() const {
    ReadLimit limit{ioDeadline(), Cut::Silence};
    if (m_readDeadline <= limit.until) {
        limit = ReadLimit{m_readDeadline, Cut::Deadline};
    }
    const Clock::time_point behind = m_pace.behindAt(m_paceRead);
    if (behind <= limit.until) {
        limit = ReadLimit{behind, Cut::Pace};
    }
    return limit;
}

ssize_t PeerTlsStream::fail() {
    m_failed = true;
    return -1;
}

// Only the first cut is kept, so a read past the deadline after the budget ran out still reports
// Budget; failed() stays false either way.
ssize_t PeerTlsStream::cutOff(Cut cut) {
    if (m_cut == Cut::None) {
        m_cut = cut;
    }
    return -1;
}
