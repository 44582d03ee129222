#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The device's main thread, as the interface has one: the service's blocks
// and the engine's notices post their work here and return at once, and
// the main thread runs it in posting order.
class MainQueue {
public:
    // May be called from any thread.
    void post(std::function<void()> job);
    // Posts `job` unless one posted with `pending` has not run yet, so that
    // a flood of notices costs one run. `pending` outlives the queue's jobs.
    void postOnce(std::atomic<bool>& pending, std::function<void()> job);
    // Runs posted jobs on the calling thread as they come, for `span`: a
    // job that runs past its end is the last, and those still waiting run
    // at the next call.
    void runFor(std::chrono::milliseconds span);
    // The same, but returns as soon as `done` holds after a job, or at once
    // when it holds already; true when it held.
    bool runUntil(std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& done);

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
};
