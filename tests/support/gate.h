#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A one-way gate: threads wait until the test opens it; once open it stays open.
class Gate {
public:
    void open();
    void wait();
    // False when the gate did not open within `timeout`.
    bool waitFor(std::chrono::milliseconds timeout);
    bool isOpen() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};
