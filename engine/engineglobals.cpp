#include "engine/engineglobals.h"

#include <atomic>

namespace {

// A plain pointer: no static destructor ever touches the engine, whatever
// threads still run when the process ends.
std::atomic<Engine*> g_engine{nullptr};
// Serialises making and destroying the engine. Taken while the task lock
// is held (a first use under the lock), so never the other way round.
std::mutex g_lifetimeMutex;

}  // namespace

Engine& engine() {
    if (Engine* made = g_engine.load(std::memory_order_acquire)) {
        return *made;
    }
    std::lock_guard lifetime(g_lifetimeMutex);
    Engine* made = g_engine.load(std::memory_order_relaxed);
    if (made == nullptr) {
        made = new Engine;
        g_engine.store(made, std::memory_order_release);
    }
    return *made;
}

QueueThread2& taskQueue() {
    return engine().taskQueue();
}

MarlquinHttpClientPool& clientPool() {
    return engine().clientPool();
}

taskmgr::FileStatusCommitter& statusCommitter() {
    return engine().statusCommitter();
}

UIUpdateCallbackList& uiCallbacks() {
    return engine().uiCallbacks();
}

std::vector<MarlquinUdpServer::ServerItem> peerCandidates(const std::string& uid) {
    return engine().peerCandidates(uid);
}

void shutdownEngineGlobals() {
    {
        std::lock_guard lifetime(g_lifetimeMutex);
        if (Engine* made = g_engine.load(std::memory_order_acquire)) {
            // The engine stays reachable until every thread has ended.
            made->stop();
            g_engine.store(nullptr, std::memory_order_release);
            delete made;
        }
    }
    // The table goes last, and outside the lifetime lock (lock order).
    TaskLock lock;
    lock.rows().clear();
    lock.entries().clear();
}
