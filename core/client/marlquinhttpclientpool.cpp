#include "core/client/marlquinhttpclientpool.h"

#include <algorithm>
#include <exception>
#include <iostream>

MarlquinHttpClientPool::~MarlquinHttpClientPool() {
    stop();
}

void MarlquinHttpClientPool::post(const std::shared_ptr<Handler::P>& owner, const JobFn& fn,
                                  int32_t maxThreads) {
    {
        std::lock_guard lock(m_mutex);
        const size_t limit = static_cast<size_t>(std::max<int32_t>(1, maxThreads));
        // A stopped pool keeps the job unrun; starting a worker would be wasted.
        if (!m_stopping && m_workers.size() < limit) {
            auto worker = std::make_shared<Worker>();
            worker->thread =
                std::make_shared<std::thread>([this, raw = worker.get()] { workerLoop(*raw); });
            m_workers.push_back(std::move(worker));
        }
        m_jobs.push_back(Job{owner, fn});
    }
    m_cv.notify_one();
}

size_t MarlquinHttpClientPool::waitingJobs() {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

void MarlquinHttpClientPool::abortOrphans() {
    std::lock_guard lock(m_mutex);
    for (const auto& worker : m_workers) {
        std::lock_guard workerLock(worker->mutex);
        if (worker->currentOwner.expired()) {
            worker->client.cancel();
        }
    }
}

void MarlquinHttpClientPool::stop() {
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const auto& worker : m_workers) {
            worker->client.cancel();
        }
        // Taken out under the lock, so two concurrent stops never join one thread twice.
        workers.swap(m_workers);
    }
    m_cv.notify_all();
    for (const auto& worker : workers) {
        worker->thread->join();
    }
}

void MarlquinHttpClientPool::workerLoop(Worker& worker) {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        while (!m_jobs.empty() && m_jobs.front().owner.expired()) {
            m_jobs.pop_front();
        }
        if (m_jobs.empty()) {
            m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            continue;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        runJob(worker, std::move(job));
        lock.lock();
    }
}

// The job is destroyed before the worker locks the pool again, so whatever
// its captures do on destruction runs unlocked.
void MarlquinHttpClientPool::runJob(Worker& worker, Job job) {
    if (!job.fn) {
        return;
    }
    {
        std::lock_guard workerLock(worker.mutex);
        worker.currentOwner = job.owner;
        // Checked after currentOwner is set: an abortOrphans that ran before
        // saw the previous owner, so an owner dropped meanwhile is caught here.
        if (job.owner.expired()) {
            return;
        }
        // The flags belong to the job: a cancel aimed at the previous job, or
        // at this worker while it was idle, must not hit this one.
        worker.client.clearCancel();
        // stop raises m_stopping before it cancels the workers, so a stop
        // whose cancel was just cleared is seen here.
        if (m_stopping.load()) {
            return;
        }
    }
    try {
        job.fn(&worker.client);
    } catch (const std::exception& e) {
        std::cerr << " MarlquinHttpClientPool Task execution failed: " << e.what() << std::endl;
    }
}
