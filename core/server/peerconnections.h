#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The connections a server holds open. It admits each new one only within
// the limits per address and in all, so that one host cannot take every
// thread and descriptor, and it lets a stop close them from outside instead
// of waiting out each peer.
//
// A connection is recorded from its admission until forget(), which its
// thread calls before it closes the socket: a recorded number therefore
// always names the connection's own socket, never a later file that reuses
// the number. Safe to use from any thread.
class PeerConnections {
public:
    PeerConnections(size_t maxPerAddress, size_t maxInAll);
    PeerConnections(const PeerConnections&) = delete;
    PeerConnections& operator=(const PeerConnections&) = delete;

    // Records the connection of `address` on `sock` and gives its id; 0
    // when a limit is reached, and the caller closes the socket. A
    // connection admitted while the connections are being closed is shut
    // down at once.
    uint64_t admit(int sock, const std::string& address);
    // The connection has a whole request and its answer is being made and
    // written, until it is set back.
    void setAnswering(uint64_t id, bool answering);
    void forget(uint64_t id);

    // Closes (shuts down both ways) every connection that is not answering,
    // each one that finishes its answer from now on and each new one.
    void closeIdle();
    // Closes every connection, now and from now on.
    void closeAll();

    size_t count() const;

private:
    enum class Closing { None, Idle, All };
    struct Connection {
        int sock = -1;
        std::string address;
        bool answering = false;
    };

    void closeWhere(Closing closing);

    const size_t m_maxPerAddress;
    const size_t m_maxInAll;
    mutable std::mutex m_mutex;
    Closing m_closing = Closing::None;
    uint64_t m_nextId = 1;
    std::map<uint64_t, Connection> m_connections;
    std::map<std::string, size_t> m_perAddress;
};
