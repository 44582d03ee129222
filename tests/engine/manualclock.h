#pragma once

#include "engine/statusclock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// A StatusClock that stands still until the test moves it, so a test of
// intervals waits for no real time. It also tells the test when a thread
// waits on it, and until when.
class ManualClock final : public StatusClock {
public:
    TimePoint now() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& done) override;

    // Moves the clock on and wakes every thread waiting on it. Must not run
    // while an object that waits on the clock is destroyed.
    void advance(std::chrono::milliseconds by);
    // The deadline of a thread waiting on the clock, once one waits; none
    // when no thread did within a wide limit.
    std::optional<TimePoint> waitForSleeper() const;

private:
    struct Sleeper {
        std::mutex* mutex;
        std::condition_variable* cv;
        TimePoint deadline;
    };

    mutable std::mutex m_mutex;  // guards every field below
    mutable std::condition_variable m_sleepersChanged;
    TimePoint m_now{};
    std::vector<Sleeper> m_sleepers;
};
