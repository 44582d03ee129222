#include "engine/engine.h"

#include "engine/statusflush.h"

#include <utility>

Engine::~Engine() {
    stop();
}

void Engine::start(const EngineConfig& config) {
    {
        TaskLock lock(m_table);
        m_stopping = false;
    }
    {
        std::lock_guard lock(m_peerMutex);
        m_peerCandidates = config.peerCandidates;
        m_peerLookupLimits = config.peerLookup;
    }
    m_statusCommitter.setReportTimeLimitMs(config.reportTimeLimitMs);
    m_peerNotices.setTimeLimitMs(config.noticeTimeLimitMs);
    m_statusCommitter.start(
        [this](const TaskKey& key, const TaskStatusUpdater::FileStatuses& statuses) {
            applyFileStatuses(*this, key, statuses);
        },
        config.flushIntervalMs);
    m_taskQueue.start();
}

void Engine::stop() {
    // Work that an engine job still hands to a stopped pool or committer is
    // kept and never run. Every request to a peer is aborted before any
    // thread is joined, so the aborts, each noticed within about a second,
    // run together rather than one after another.
    m_statusCommitter.abortReports();
    m_peerNotices.abort();
    endRuns();
    m_clientPool.stop();
    m_statusCommitter.shutdown();
    m_peerNotices.stop();
    m_taskQueue.stop();
}

void Engine::endRuns() {
    TaskLock lock(m_table);
    // A start queued behind the quit must not begin a run that the pool's
    // stop would then abort as a failure.
    m_stopping = true;
    for (auto& [key, entry] : lock.entries()) {
        entry.handler.reset();
    }
}

PeerLookupLimits Engine::peerLookupLimits() const {
    std::lock_guard lock(m_peerMutex);
    return m_peerLookupLimits;
}

std::vector<MarlquinUdpServer::ServerItem> Engine::peerCandidates(const std::string& uid) const {
    PeerCandidatesFn lookup;
    {
        std::lock_guard lock(m_peerMutex);
        lookup = m_peerCandidates;
    }
    // Called without the lock: the lookup takes the discovery table's own.
    return lookup ? lookup(uid) : std::vector<MarlquinUdpServer::ServerItem>{};
}
