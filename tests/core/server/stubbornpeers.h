#pragma once

#include "tests/support/eventlog.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Peers that hold on to their connections until released, each on a thread
// of its own: they send their TLS handshake or their request a byte at a
// time, or send the request whole and read the answer a little at a time.
class StubbornPeers {
public:
    enum class Kind { DribblesHandshake, DribblesRequest, ReadsSlowly };

    // `start` is sent whole first: the start of the handshake or the
    // request. `sourceAddress` is the loopback address they come from
    // (empty: the system's choice).
    StubbornPeers(Kind kind, int port, std::string start, size_t count,
                  std::string sourceAddress = "");
    ~StubbornPeers();
    StubbornPeers(const StubbornPeers&) = delete;
    StubbornPeers& operator=(const StubbornPeers&) = delete;

    // True once `connected` peers have their TCP connection and `holding`
    // of them hold it: sent their start (while the server reads) or read a
    // first piece of the answer.
    bool waitUntil(size_t connected, size_t holding);
    // The peers that still hold their connection.
    size_t holding() const { return m_holdingNow; }
    // The peers that tried to connect and were done, refused or cut off.
    size_t finished() const { return m_finished; }

    void release();

private:
    // The server's deadlines are long in the tests that use these peers; a
    // byte per pause keeps any timeout per read from ending the connection.
    static constexpr auto kPause = std::chrono::milliseconds(50);

    void run(Kind kind, int port, const std::string& start, const std::string& sourceAddress);
    void dribble(const std::string& start, const std::function<bool(std::string_view)>& send);

    std::atomic<bool> m_released{false};
    std::atomic<size_t> m_holdingNow{0};
    std::atomic<size_t> m_finished{0};
    EventLog m_connected;
    EventLog m_holding;
    std::vector<std::thread> m_threads;
};
