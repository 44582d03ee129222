#include "core/threading/queuethread2.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

namespace {

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The heap algorithms keep the greatest element in front; ordering by
// "later than" puts the earliest job there.
bool dueLater(const QueueThread2::Job& a, const QueueThread2::Job& b) {
    if (a.deadline != b.deadline) {
        return a.deadline > b.deadline;
    }
    return a.sequence > b.sequence;
}

// Runs one job and destroys it before the caller locks again, so whatever the
// job's captures do on destruction (posting, for one) runs unlocked.
void runJob(std::function<void()> fn) {
    try {
        if (fn) {
            fn();
        }
    } catch (const std::exception& e) {
        std::cerr << "Task execution failed: " << e.what() << std::endl;
    }
}

}  // namespace

QueueThread2::QueueThread2(Clock clock) : m_clock(clock ? std::move(clock) : Clock(steadyNowNs)) {}

QueueThread2::~QueueThread2() {
    stop();
}

void QueueThread2::start() {
    if (m_thread) {
        return;
    }
    m_thread = std::make_unique<std::thread>([this] { workerLoop(); });
}

void QueueThread2::stop() {
    if (!m_thread) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    m_thread->join();
    m_thread.reset();
}

void QueueThread2::post(const Handler& handler, const std::function<void()>& fn, int32_t delayMs) {
    // The clock is read before the lock, so a post that waits for the lock
    // keeps the due time of its call.
    const int64_t deadline = m_clock() + int64_t{delayMs} * 1000000;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{handler, fn, deadline, m_nextSequence++});
        std::push_heap(m_jobs.begin(), m_jobs.end(), dueLater);
    }
    m_cv.notify_one();
}

QueueThread2::Handler QueueThread2::post(const std::function<void()>& fn, int32_t delayMs) {
    Handler handler = std::make_shared<std::atomic<bool>>(false);
    post(handler, fn, delayMs);
    return handler;
}

void QueueThread2::workerLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        std::vector<Job> cancelled;
        while (!m_jobs.empty() && m_jobs.front().handler && m_jobs.front().handler->load()) {
            std::pop_heap(m_jobs.begin(), m_jobs.end(), dueLater);
            cancelled.push_back(std::move(m_jobs.back()));
            m_jobs.pop_back();
        }
        if (!cancelled.empty()) {
            // A job's captures may post to this queue when they are destroyed.
            lock.unlock();
            cancelled.clear();
            lock.lock();
            continue;
        }
        if (m_jobs.empty()) {
            m_cv.wait(lock);
            continue;
        }
        const int64_t remaining = m_jobs.front().deadline - m_clock();
        if (remaining > 0) {
            // Every wake-up looks at the heap again, so an earlier job posted
            // meanwhile runs first and a job cancelled meanwhile is dropped.
            m_cv.wait_for(lock, std::chrono::nanoseconds(remaining));
            continue;
        }
        std::pop_heap(m_jobs.begin(), m_jobs.end(), dueLater);
        std::function<void()> fn = std::move(m_jobs.back().fn);
        m_jobs.pop_back();
        lock.unlock();
        runJob(std::move(fn));
        lock.lock();
    }
}
