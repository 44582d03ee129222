#pragma once

#include "core/client/marlquinhttpclient.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Runs network jobs on up to a given number of worker threads, each with its
// own client (and so its own connection), first in, first out. Every job
// belongs to an owner token and is held weakly through it: a job whose owner
// is gone before it starts is skipped, and abortOrphans aborts the transfers
// of running jobs whose owner is gone.
class MarlquinHttpClientPool {
public:
    struct Handler {
        // The owner token; a task keeps one while it runs.
        struct P {};
    };
    using JobFn = std::function<void(MarlquinHttpClient*)>;

    struct Job {
        std::weak_ptr<Handler::P> owner;
        JobFn fn;
    };

    MarlquinHttpClientPool() = default;
    ~MarlquinHttpClientPool();
    MarlquinHttpClientPool(const MarlquinHttpClientPool&) = delete;
    MarlquinHttpClientPool& operator=(const MarlquinHttpClientPool&) = delete;

    // Queues `fn` for `owner`. Starts one more worker while there are fewer
    // than `maxThreads` (read at every post; a limit below 1 counts as 1).
    // Workers are never retired before stop.
    void post(const std::shared_ptr<Handler::P>& owner, const JobFn& fn, int32_t maxThreads);
    // The jobs queued and not yet taken by a worker, those of gone owners
    // included.
    size_t waitingJobs();
    // Cancels the client of every worker whose current job's owner is gone
    // (idle workers included; the next job clears the flags).
    void abortOrphans();
    // Cancels every running transfer, waits for every worker to leave, and
    // leaves the queued jobs unrun for good. Returns within about a second
    // plus the time the running jobs need after their transfer failed. Must
    // not be called from a job of this pool.
    void stop();

private:
    struct Worker {
        std::mutex mutex;  // guards currentOwner
        MarlquinHttpClient client;
        std::shared_ptr<std::thread> thread;
        std::weak_ptr<Handler::P> currentOwner;
    };

    void workerLoop(Worker& worker);
    void runJob(Worker& worker, Job job);

    std::mutex m_mutex;  // guards m_workers and m_jobs, and every change of m_stopping
    std::condition_variable m_cv;
    std::vector<std::shared_ptr<Worker>> m_workers;
    std::deque<Job> m_jobs;
    // Also read without the lock by a worker about to run a job.
    std::atomic<bool> m_stopping{false};
};
