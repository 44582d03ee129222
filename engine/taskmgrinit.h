#pragma once

#include "engine/engine.h"

// Starts the engine, on the main thread, which it first claims for Qt's
// image code (platform::claimQtMainThread): removes the offers an earlier
// run left unanswered and
// the tasks share requests made that were never begun, brings send
// bookmarks of older versions up to date (upgradeSendBookmarks), then
// starts the engine (Engine::start, which takes the peer lookup) and posts a
// first job that finishes the deletions an earlier run did not end
// (setasidetasks.h), and a second that loads every stored task of both
// directions into the task table and then notifies a reload. Returns at
// once. A second call starts no second thread but loads the stores again;
// entries that are still held keep their loaded files and running handles.
void taskmgr_init(const EngineConfig& config = {});

// Empties the store of offers: an offer is asked about only in the run that
// received it, so one found at start-up would never be answered.
void removeLeftoverOffers();

// Removes the send tasks that share requests made in an earlier run and that
// their requesters never began: nothing counts or ends them any more.
void removeLeftoverShareTasks();

// The loading job: reads both task stores (without the task lock), sorts the
// tasks newest first, rebuilds the rows under the lock, and posts a reload
// notice, also when no task was found. Every task is listed as not running,
// with the counters of its status file. Works on the table of `eng` and
// posts the notice on its queue.
void loadStoredTasksInto(Engine& eng);
// The same on the process's engine.
void loadStoredTasks();

// Stops the engine and destroys its objects (see shutdownEngineGlobals); a
// later taskmgr_init starts it afresh with an empty table. Stop the peer
// servers first. Must not be called from an engine thread.
void taskmgr_shutdown();
