#pragma once

#include "engine/engine.h"
#include "engine/taskentry.h"
#include "engine/taskkey.h"
#include "engine/tasklock.h"
#include "engine/uiupdate.h"

#include <map>
#include <string>
#include <vector>

// The short names of the process engine's objects (engine.h), and how an
// engine's objects are locked. The engine's functions work on the Engine
// they are handed (the facade hands them engine()); these names, and the
// forms of those functions without an Engine, are the process's engine, for
// tests that drive it.
//
// The task lock guards a task table (its rows, its entries and every field
// of every entry); the table is reachable only through a
// TaskLock, which holds the lock (tasklock.h). Every engine job on `taskQueue` that reads or
// changes the table takes the lock when it begins and holds it to its end
// (only the jobs that end by calling a caller's block let it go before that
// call, and the dispatch of a received task before it reaches the folders'
// databases); helpers take the caller's TaskLock as a parameter.
// Lock order: the task lock first; while holding it, code may post on
// `taskQueue`, post on or abort in `clientPool`, and commit to or reset
// `statusCommitter`. Nothing that holds one of those locks takes the task
// lock, and no network request runs while the task lock is held. A receive
// run's dispatch (receivedispatch.h) takes its own lock before the task
// lock, and never under it. Notices
// are delivered on the job queue's thread without the task lock, with the
// notice list's lock held, so a notice callback may read the table but must
// not register a callback.
// What keeps the order is how those locks are held, not a check: each is
// private to its class (the queue's and the pool's in core/, the
// committer's in engine/filestatuscommitter.*) and is let go before the
// class calls out (a job, a transfer, a flush), so no code the engine hands
// them can run under it. A compile-time check would need lock annotations
// that the compiler we build with does not check.
//
// Lifetime: the engine that owns the queue, the pool, the committer, the
// notice list and the peer lookup is made on first use (normally by
// taskmgr_init) and destroyed only by shutdownEngineGlobals, which first
// stops every engine thread; a use after that makes a fresh one. The table
// lives for the whole process and is emptied by the shutdown. Nothing here
// is destroyed by a static destructor, so a process that ends without a
// shutdown never destroys an object under a running thread.

// The engine's job queue; its thread is started by taskmgr_init.
QueueThread2& taskQueue();
// The workers of received tasks' network work.
MarlquinHttpClientPool& clientPool();
// The status committer; its queues run from its creation, its flush thread
// from taskmgr_init.
taskmgr::FileStatusCommitter& statusCommitter();
// The interface's change notices.
UIUpdateCallbackList& uiCallbacks();
// The candidates of the device `uid` from the peer lookup the engine was
// started with (EngineConfig::peerCandidates). Callable from any thread.
std::vector<MarlquinUdpServer::ServerItem> peerCandidates(const std::string& uid);

// Stops every engine thread (Engine::stop) and destroys the engine; then it
// empties the table. Whoever calls into the engine from threads of its
// own (the peer servers) must be stopped before. Must not be called from an
// engine thread. Does nothing when there is nothing to stop.
void shutdownEngineGlobals();
