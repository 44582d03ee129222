#include "engine/taskstatusupdater.h"

#include "core/util/idcheck.h"

#include <exception>
#include <iostream>

TaskStatusUpdater::~TaskStatusUpdater() {
    stop();
}

void TaskStatusUpdater::start(FlushFn flush, int32_t intervalMs) {
    std::lock_guard lock(m_mutex);
    if (m_thread) {
        return;
    }
    m_stopping = false;
    m_nextFlush = m_clock.now() + std::chrono::milliseconds(intervalMs);
    m_thread = std::make_shared<std::thread>(
        [this, flush = std::move(flush), intervalMs] { flushLoop(flush, intervalMs); });
}

void TaskStatusUpdater::stop() {
    std::shared_ptr<std::thread> thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Taken out under the lock, so two concurrent stops never join one thread twice.
        thread.swap(m_thread);
    }
    m_dataArrived.notify_all();
    m_stopRequested.notify_all();
    if (thread) {
        thread->join();
    }
}

bool TaskStatusUpdater::update(const TaskKey& key, const std::string& fid,
                               const TransferFileStatus& status) {
    // Peers name the task and the file; only real ids may take up memory here.
    if (!isValidId(key.tid) || !isValidId(fid)) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_pending[key][fid] = status;
    }
    m_dataArrived.notify_one();
    return true;
}

void TaskStatusUpdater::flushLoop(const FlushFn& flush, int32_t intervalMs) {
    const auto interval = std::chrono::milliseconds(intervalMs);
    for (;;) {
        std::map<TaskKey, FileStatuses> batch;
        {
            std::unique_lock lock(m_mutex);
            m_dataArrived.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            if (m_stopping) {
                return;
            }
            // Only a stop ends this wait early: statuses that arrive meanwhile
            // join the batch, so the table sees at most one batch per interval.
            if (m_clock.waitUntil(lock, m_stopRequested, m_nextFlush,
                                  [this] { return m_stopping; })) {
                return;
            }
            m_nextFlush = m_clock.now() + interval;
            batch.swap(m_pending);
        }
        for (const auto& [key, statuses] : batch) {
            // The flush thread is a thread boundary: one failing task must not
            // end the batching of every other.
            try {
                flush(key, statuses);
            } catch (const std::exception& e) {
                std::cerr << "Task execution failed: " << e.what() << std::endl;
            }
        }
    }
}
