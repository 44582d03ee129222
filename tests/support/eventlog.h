#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Events recorded from any thread in the order they happened, with a wait for
// "at least n events", so tests wait on conditions instead of sleeping.
class EventLog {
public:
    void add(std::string event);
    // False when fewer than `count` events arrived within `timeout`.
    bool waitForCount(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    std::vector<std::string> events() const;
    std::size_t count() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<std::string> m_events;
};
