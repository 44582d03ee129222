#pragma once

#include "core/server/bodypace.h"

#include <openssl/ssl.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

// One peer's TLS connection as the request parser reads and writes it,
// over a non-blocking socket. Every wait ends at the latest after the I/O
// timeout, and reads also at the deadline and within the byte budget that
// the connection set for the part of the request under way: a peer cannot
// make a read wait or take memory beyond them.
//
// Belongs to the connection's thread; another thread ends its waits by
// shutting the socket down.
class PeerTlsStream {
public:
    using Clock = std::chrono::steady_clock;

    // Why reads were cut off, though the connection itself still works: the
    // request went past its byte budget or one of its time limits (the
    // read deadline, the pace, the I/O timeout without a byte).
    enum class Cut { None, Budget, Deadline, Pace, Silence };

    // `ssl` is set up on `sock`; both stay the caller's.
    PeerTlsStream(SSL* ssl, int sock, std::string remoteIp, int remotePort,
                  std::chrono::milliseconds ioTimeout);

    // The TLS handshake, until `deadline` at the latest.
    bool handshake(Clock::time_point deadline);
    // Waits until the next request begins to arrive; false when none did by
    // `until` or the peer closed the connection.
    bool waitForRequest(Clock::time_point until);
    // Reads may take `bytes` more in all, until `deadline`; from then on a
    // read fails and the stream counts as broken.
    void allowReads(size_t bytes, Clock::time_point deadline);
    // From now until the next allowReads(), reads also fail once fewer
    // bytes arrived since `start` than `bytesPerSecond` for the time since
    // `start` + `grace` (see BodyPace): a body must keep coming.
    void requirePace(Clock::time_point start, std::chrono::milliseconds grace,
                     size_t bytesPerSecond);
    // A read or write failed, ran out of time or went past its budget: the
    // connection must end whatever the request's answer said.
    bool broken() const { return m_failed || m_cut != Cut::None; }
    // A read, a write or the handshake failed: nothing more can be sent.
    bool failed() const { return m_failed; }
    // Why reads were cut off; None while they were not.
    Cut cut() const { return m_cut; }
    // The socket was shut down both ways (by this side) or failed.
    bool hungUp() const;

    // Bytes can be read before the read deadline, or the I/O timeout.
    bool readable() const;
    // Bytes can be written within the I/O timeout.
    bool writable() const;
    // Up to `size` bytes; 0 when the peer closed, -1 on a failure.
    ssize_t read(char* ptr, size_t size);
    // Some of the `size` bytes; -1 on a failure.
    ssize_t write(const char* ptr, size_t size);
    void remoteAddress(std::string& ip, int& port) const;
    void localAddress(std::string& ip, int& port) const;
    int socket() const { return m_sock; }
    SSL* ssl() const { return m_ssl; }

private:
    // Waits for `events` on the socket; false when `until` came first or
    // the socket failed.
    bool waitFor(short events, Clock::time_point until) const;
    // Drives one TLS step that wants to read or write; false when it cannot go on.
    bool waitForTls(int result, Clock::time_point until);
    Clock::time_point ioDeadline() const;
    // How long the next read may wait, and what cuts it off then.
    struct ReadLimit {
        Clock::time_point until;
        Cut cut = Cut::None;
    };
    // The earliest of the I/O timeout, the read deadline and the moment the
    // reads so far fall behind the pace.
    ReadLimit readLimit() const;
    ssize_t fail();
    ssize_t cutOff(Cut cut);

    SSL* const m_ssl;
    const int m_sock;
    const std::string m_remoteIp;
    const int m_remotePort;
    const std::chrono::milliseconds m_ioTimeout;
    size_t m_readBudget = 0;
    Clock::time_point m_readDeadline;
    // The pace reads keep to, and the bytes read since it was set.
    BodyPace m_pace;
    size_t m_paceRead = 0;
    bool m_failed = false;
    Cut m_cut = Cut::None;
};
