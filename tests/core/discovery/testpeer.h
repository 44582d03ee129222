#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A plain datagram socket for tests: another device, a listener on the
// broadcast address or a port holder. Written against the system directly so
// it does not share faults with the code under test. Receives time out.
class TestPeer {
public:
    struct Datagram {
        std::string text;
        std::string source;
    };

    // Binds to `address` and `port` (0: any free port).
    TestPeer(const std::string& address, uint16_t port);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    bool isBound() const { return m_bound; }
    // True when the whole datagram went out.
    bool send(const std::string& address, uint16_t port, const std::string& text) const;
    std::optional<Datagram> receive(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

private:
    int m_fd = -1;
    bool m_bound = false;
};
