#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One worker thread that runs jobs one at a time, each no earlier than its
// due time (time of posting plus a delay), in the order of those due times;
// jobs due at the same time run in the order they were posted. A job that
// throws a standard exception is reported on standard error and the queue
// goes on.
class QueueThread2 {
public:
    // The cancel handle of one post: setting it before the job reaches the
    // front of the queue drops the job unrun; a running job is not affected.
    using Handler = std::shared_ptr<std::atomic<bool>>;
    // Reads a monotonic clock in nanoseconds.
    using Clock = std::function<int64_t()>;

    struct Job {
        Handler handler;
        std::function<void()> fn;
        int64_t deadline = 0;   // nanoseconds on the queue's clock
        uint64_t sequence = 0;  // posting order, for jobs due at the same time
    };

    // The steady clock unless another is given (tests drive their own).
    explicit QueueThread2(Clock clock = {});
    ~QueueThread2();
    QueueThread2(const QueueThread2&) = delete;
    QueueThread2& operator=(const QueueThread2&) = delete;

    // Starts the worker once. A queue that was stopped stays stopped.
    void start();
    // Lets the running job end, then joins the worker; queued jobs never run.
    // Must not be called from a job of this queue.
    void stop();

    void post(const Handler& handler, const std::function<void()>& fn, int32_t delayMs);
    Handler post(const std::function<void()>& fn, int32_t delayMs);

private:
    void workerLoop();

    Clock m_clock;
    bool m_stopping = false;
    std::unique_ptr<std::thread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Job> m_jobs;  // a min-heap on (deadline, sequence)
    uint64_t m_nextSequence = 0;
};
