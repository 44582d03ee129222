#pragma once

#include "core/client/marlquinhttpclientpool.h"
#include "core/threading/queuethread2.h"
#include "engine/filestatuscommitter.h"
#include "engine/taskentry.h"
#include "engine/taskkey.h"
#include "engine/uiupdate.h"

#include <map>
#include <mutex>
#include <vector>

// The engine's shared objects.
//
// The task lock guards the task table (`taskRows`, `taskMap` and every field
// of every entry). Every engine job on `taskQueue` that reads or changes the
// table takes the lock when it begins and holds it to its end (only the
// jobs that end by calling a caller's block release it before that call);
// helpers take the caller's held lock as a parameter and never release it.
// Lock order: the task lock first; while holding it, code may post on
// `taskQueue`, post on or abort in `clientPool`, and commit to or reset
// `statusCommitter`. Nothing
// that holds one of those locks takes the task lock, and no network request
// runs while the task lock is held. Notices are delivered on the job queue's
// thread without the task lock, with the notice list's lock held, so a
// notice callback may read the table but must not register a callback.
//
// Lifetime: the queue, the pool, the committer and the notice list are made
// on first use (normally by taskmgr_init) and destroyed only by
// shutdownEngineGlobals, which first stops every engine thread; a use after
// that makes a fresh set. The table lives for the whole process and is
// emptied by the shutdown. Nothing here is destroyed by a static destructor,
// so a process that ends without a shutdown never destroys an object under a
// running thread.
extern std::mutex taskMutex;

// The engine's job queue; its thread is started by taskmgr_init.
QueueThread2& taskQueue();
// The workers of received tasks' network work.
MarlquinHttpClientPool& clientPool();
// The status committer; its queues run from its creation, its flush thread
// from taskmgr_init.
taskmgr::FileStatusCommitter& statusCommitter();
// The interface's change notices.
UIUpdateCallbackList& uiCallbacks();

// Checks, in builds with assertions, that `held` holds the task lock.
void assertTaskLockHeld(const std::unique_lock<std::mutex>& held);

// The task list in row order: row i of the interface is taskRows()[i].
std::vector<TaskKey>& taskRows(const std::unique_lock<std::mutex>& held);
// Every task the engine holds; each key of taskRows has its entry here, and
// no key is in taskRows twice.
std::map<TaskKey, TaskEntry>& taskMap(const std::unique_lock<std::mutex>& held);

// Stops every engine thread and destroys the engine's objects, in this
// order: the client pool (its transfers aborted), the status committer (its
// queues, then its flush thread), the job queue (jobs still queued never
// run); then it empties the table. Whoever calls into the engine from threads of its
// own (the peer servers) must be stopped before. Must not be called from an
// engine thread. Does nothing when there is nothing to stop.
void shutdownEngineGlobals();
