/*
 * Runs each connection body on its own thread and keeps every thread in a list, so threads are
 * joined, not detached. start joins the workers already marked finished before it adds one, and
 * the destructor joins the rest. The list and each worker's finished flag are guarded by one
 * mutex.
 */
#include "core/server/connectionthreads.h"

#include <iostream>
#include <system_error>

ConnectionThreads::~ConnectionThreads() {
    joinAll();
}

// Reaping runs outside the lock, because join may wait briefly for a thread that has set finished
// but not yet returned.
bool ConnectionThreads::start(std::function<void()> body) {
    for (Worker& ended : takeFinished()) {
        ended.thread.join();
    }
    std::lock_guard lock(m_mutex);
    // std::list iterators survive splices and erasures of other entries, so the thread can keep
    // its own entry. Its final lock waits until start has returned.
    const auto worker = m_workers.emplace(m_workers.end());
    try {
        worker->thread = std::thread([this, worker, body = std::move(body)] {
            try {
                body();
            } catch (const std::exception& e) {
                std::cerr << "Task execution failed: " << e.what() << std::endl;
            }
            // The last step: joining a finished thread never waits long.
            std::lock_guard done(m_mutex);
            worker->finished = true;
        });
    } catch (const std::system_error& e) {
        std::cerr << "No thread for a connection: " << e.what() << std::endl;
        // When no thread can be created, the empty entry is removed again.
        m_workers.erase(worker);
        return false;
    }
    return true;
}

void ConnectionThreads::joinAll() {
    std::list<Worker> all;
    {
        std::lock_guard lock(m_mutex);
        // Threads are joined only after the lock is released, since each thread takes the mutex as
        // its last step.
        all.splice(all.end(), m_workers);
    }
    for (Worker& worker : all) {
        worker.thread.join();
    }
}

std::list<ConnectionThreads::Worker> ConnectionThreads::takeFinished() {
    std::list<Worker> finished;
    std::lock_guard lock(m_mutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        const auto next = std::next(it);
        if (it->finished) {
            finished.splice(finished.end(), m_workers, it);
        }
        it = next;
    }
    return finished;
}
