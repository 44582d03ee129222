#include "engine/engineglobals.h"

#include <atomic>

namespace {

struct EngineGlobals {
    QueueThread2 taskQueue;
    MarlquinHttpClientPool clientPool;
    taskmgr::FileStatusCommitter statusCommitter;
    UIUpdateCallbackList uiCallbacks;
};

// A plain pointer: no static destructor ever touches the objects, whatever
// threads still run when the process ends.
std::atomic<EngineGlobals*> g_globals{nullptr};
// Serialises making and destroying the objects. Taken while the task lock
// is held (a first use under the lock), so never the other way round.
std::mutex g_lifetimeMutex;

EngineGlobals& globals() {
    if (EngineGlobals* made = g_globals.load(std::memory_order_acquire)) {
        return *made;
    }
    std::lock_guard lifetime(g_lifetimeMutex);
    EngineGlobals* made = g_globals.load(std::memory_order_relaxed);
    if (made == nullptr) {
        made = new EngineGlobals;
        g_globals.store(made, std::memory_order_release);
    }
    return *made;
}

}  // namespace

QueueThread2& taskQueue() {
    return globals().taskQueue;
}

MarlquinHttpClientPool& clientPool() {
    return globals().clientPool;
}

taskmgr::FileStatusCommitter& statusCommitter() {
    return globals().statusCommitter;
}

UIUpdateCallbackList& uiCallbacks() {
    return globals().uiCallbacks;
}

std::vector<TaskKey>& taskRows(const TaskLock& held) {
    return held.rows();
}

std::map<TaskKey, TaskEntry>& taskMap(const TaskLock& held) {
    return held.entries();
}

void shutdownEngineGlobals() {
    {
        std::lock_guard lifetime(g_lifetimeMutex);
        if (EngineGlobals* made = g_globals.load(std::memory_order_acquire)) {
            // Pool jobs commit statuses and post engine jobs, and the
            // committer's flush posts notices on the job queue, so the feeding
            // stages stop first. Work that an engine job still hands to a
            // stopped pool or committer is kept and never run. The objects
            // stay reachable until every thread has ended.
            made->clientPool.stop();
            made->statusCommitter.shutdown();
            made->taskQueue.stop();
            g_globals.store(nullptr, std::memory_order_release);
            delete made;
        }
    }
    // The table goes last, and outside the lifetime lock (lock order).
    TaskLock lock;
    lock.rows().clear();
    lock.entries().clear();
}
