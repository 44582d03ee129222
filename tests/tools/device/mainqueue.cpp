/*
 * Runs posted jobs on the calling thread in posting order: post appends under the mutex and wakes
 * the runner, postOnce guards a post with the caller's flag, and runUntil takes one job at a time
 * and runs it outside the lock, so a job may post more.
 */
#include "tests/tools/device/mainqueue.h"

#include <utility>

void MainQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_posted.notify_one();
}

void MainQueue::postOnce(std::atomic<bool>& pending, std::function<void()> job) {
    // exchange sets the flag and returns its old value; true means a job posted with it is still
    // waiting, so this one is dropped.
    if (pending.exchange(true)) {
        return;
    }
    post([&pending, job = std::move(job)] {
        // Cleared before the job runs, so a notice that comes during the job posts a fresh run and
        // is not lost.
        pending.store(false);
        job();
    });
}

void MainQueue::runFor(std::chrono::milliseconds span) {
    runUntil(std::chrono::steady_clock::now() + span, [] { return false; });
}

bool MainQueue::runUntil(std::chrono::steady_clock::time_point deadline,
                         const std::function<bool()>& done) {
    while (!done()) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            // False only when the deadline passed with the queue still empty.
            if (!m_posted.wait_until(lock, deadline, [this] { return !m_jobs.empty(); })) {
                return done();
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
        // Ends at its time although jobs wait: notices that never pause
        // would otherwise keep the caller from its signals for as long.
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
    }
    return true;
}
