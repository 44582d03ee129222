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
// When every place is taken, a newcomer from an address that holds fewer
// connections than the address holding the most (less one) takes a place
// from that address: its connection waiting longest for a request (the
// oldest idle one, or the slowest to send its request) is shut down and no
// longer counts. So hosts with several addresses that fill the places by
// themselves shut each other out, never a host holding a few.
//
// A connection is recorded from its admission until forget(), which its
// thread calls before it closes the socket: a recorded number therefore
// always names the connection's own socket, never a later file that reuses
// the number. Safe to use from any thread.
class PeerConnections {
public:
    // `maxClosing`: connections that gave up their place and have not ended
    // yet, beyond `maxInAll`; each still holds its thread for a moment.
    PeerConnections(size_t maxPerAddress, size_t maxInAll, size_t maxClosing);
    PeerConnections(const PeerConnections&) = delete;
    PeerConnections& operator=(const PeerConnections&) = delete;

    // Records the connection of `address` on `sock` and gives its id; 0
    // when a limit is reached and no place could be taken over, and the
    // caller closes the socket. A connection admitted while the connections
    // are being closed is shut down at once.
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

    // Connections recorded, those giving up their place included.
    size_t count() const;
    // Connections of `address` that hold a place.
    size_t heldBy(const std::string& address) const;

private:
    enum class Closing { None, Idle, All };
    struct Connection {
        int sock = -1;
        std::string address;
        bool answering = false;
        // Gave its place to a newcomer: shut down, no longer counted.
        bool givenUp = false;
        // When the connection began to wait for what it waits for now (its
        // request, or the end of its answer), as an order: lower is older.
        uint64_t since = 0;
    };
    using Connections = std::map<uint64_t, Connection>;

    // Frees a place for a newcomer of `address`, if its address holds few
    // enough; caller holds m_mutex.
    bool takePlaceFor(const std::string& address);
    // The connection of `address` that gives its place up first.
    Connections::iterator placeToGiveUp(const std::string& address);
    void closeWhere(Closing closing);

    const size_t m_maxPerAddress;
    const size_t m_maxInAll;
    const size_t m_maxClosing;
    mutable std::mutex m_mutex;
    Closing m_closing = Closing::None;
    uint64_t m_nextId = 1;
    uint64_t m_nextSince = 1;
    // Connections that gave their place up and have not been forgotten.
    size_t m_givenUp = 0;
    Connections m_connections;
    std::map<std::string, size_t> m_perAddress;
};
