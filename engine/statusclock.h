#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The time by which TaskStatusUpdater spaces its batches. The engine uses
// steadyStatusClock(); tests put in a clock they move by hand, so waiting for
// an interval to pass takes no real time.
class StatusClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~StatusClock() = default;

    virtual TimePoint now() const = 0;
    // Waits on `cv`, with `lock` held, until `done()` is true or the clock
    // reaches `deadline`; returns done(). Whoever makes done() true notifies
    // `cv`; the clock itself ends the wait when it reaches `deadline`.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           TimePoint deadline, const std::function<bool()>& done) = 0;
};

// std::chrono::steady_clock, for the whole process.
StatusClock& steadyStatusClock();
