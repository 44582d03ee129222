#pragma once

#include "core/client/marlquinhttpclientpool.h"
#include "core/discovery/marlquinudpserver.h"
#include "core/threading/queuethread2.h"
#include "engine/filestatuscommitter.h"
#include "engine/peerlookup.h"
#include "engine/peernoticequeue.h"
#include "engine/tasklock.h"
#include "engine/uiupdate.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

// Timings of the engine and what it is handed at its start; tests shorten
// the timings.
struct EngineConfig {
    // The least time between two batches of file statuses applied to the table.
    int32_t flushIntervalMs = 1000;
    // The limit on each status report to a peer.
    int32_t reportTimeLimitMs = taskmgr::FileStatusCommitter::kDefaultReportTimeLimitMs;
    // Where a received task's sender is looked for when it no longer answers
    // at its stored address (the facade hands in the discovery table); none:
    // nowhere.
    PeerCandidatesFn peerCandidates{};
    PeerLookupLimits peerLookup{};
    // The limit on each notice to a peer (a stop).
    int32_t noticeTimeLimitMs = PeerNoticeQueue::kDefaultTimeLimitMs;
};

// The one owner of the engine's state: the job queue, the client pool, the
// status committer, the queue of notices to peers, the interface's notice
// list and the peer lookup it was started with, and the task table it works
// on. It does not own that table:
// the interface may read it at any time, also before a start and after a
// shutdown, so the process's table (processTaskTable, tasklock.h) lives for
// the whole process behind TaskLock. The process runs one Engine at a time
// (engine()), and the facade hands it to the engine's functions, which take
// the Engine they work for; engineglobals.h gives the process engine's parts
// short names and says in which order their locks are taken. A test may
// make an Engine with a TaskTable of its own beside the process's.
class Engine {
public:
    // An engine working on `table`, by default the process's.
    explicit Engine(TaskTable& table = processTaskTable()) : m_table(table) {}
    // Stops every thread first (stop()).
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Takes the configuration and the peer lookup, and starts the status
    // committer's flush thread and the job queue. Starting again keeps the
    // running threads and replaces the peer lookup and its limits.
    void start(const EngineConfig& config);
    // Stops every thread, in this order: every task's run ended (as a stop
    // would: what is aborted now is no failure, and its files resume at the
    // next start), the client pool (its transfers aborted), the status
    // committer (its queues, then its flush thread), the peer notices (the
    // one in progress aborted), the job queue (jobs still queued never run).
    // Pool jobs commit statuses and post engine jobs, and the committer's
    // flush posts notices on the job queue, so the feeding stages stop
    // first. No stage waits for a peer, so the stop takes about a second
    // whatever the peers do. Must not be called from an engine thread.
    void stop();

    TaskTable& table() { return m_table; }
    QueueThread2& taskQueue() { return m_taskQueue; }
    MarlquinHttpClientPool& clientPool() { return m_clientPool; }
    taskmgr::FileStatusCommitter& statusCommitter() { return m_statusCommitter; }
    // Where engine jobs send what a peer is told and nobody waits for.
    PeerNoticeQueue& peerNotices() { return m_peerNotices; }
    UIUpdateCallbackList& uiCallbacks() { return m_uiCallbacks; }
    // The candidates of the device `uid` from the peer lookup of the last
    // start; none before a start or without a lookup. Callable from any thread.
    std::vector<MarlquinUdpServer::ServerItem> peerCandidates(const std::string& uid) const;
    // The peer lookup's limits of the last start.
    PeerLookupLimits peerLookupLimits() const;
    // Held shared while a received file gets its name, and alone while a
    // task is removed (taken before the task lock): no file of a task being
    // removed gets its name.
    std::shared_mutex& namingGate() { return m_namingGate; }
    // Set once stop() has begun: no task starts a run any more. Read it with
    // the task lock held.
    bool isStopping() const { return m_stopping.load(); }

private:
    // Drops every task's running handle and starts no run any more.
    void endRuns();

    TaskTable& m_table;
    QueueThread2 m_taskQueue;
    MarlquinHttpClientPool m_clientPool;
    taskmgr::FileStatusCommitter m_statusCommitter;
    PeerNoticeQueue m_peerNotices;
    UIUpdateCallbackList m_uiCallbacks;
    mutable std::mutex m_peerMutex;  // guards m_peerCandidates and m_peerLookupLimits
    PeerCandidatesFn m_peerCandidates;
    PeerLookupLimits m_peerLookupLimits;
    std::shared_mutex m_namingGate;
    std::atomic<bool> m_stopping{false};
};

// The process's engine: made on first use (normally by taskmgr_init) and
// destroyed by shutdownEngineGlobals; a use after that makes a fresh one.
Engine& engine();
