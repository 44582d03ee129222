#pragma once

#include "engine/engine.h"
#include "engine/taskkey.h"
#include "engine/tasklock.h"

#include <functional>

// Starting a task: brings its row up to date from its store, loads its files
// once, gives it a running handle and fresh counters, and, for a task this
// device receives, posts the receive job (taskreceive.h) on the client pool.
// A task this device sends is passive: it only becomes running.

// Posts the start job on the job queue of `eng` and returns at once; the
// job works on that engine's table, pool and committer. Callable from any
// thread. Starting a running task only refreshes its row.
void tasksmrg_startTask(Engine& eng, const TaskKey& key);
// The same on the process's engine.
void tasksmrg_startTask(const TaskKey& key);

// Reads the task's record from its store into the table: adds a row for a
// task not listed yet, removes the row of a task no longer stored, and
// otherwise replaces the record. A running task keeps its live counters:
// its status file is written only now and then and may lag behind them.
void refreshTask(Engine& eng, TaskLock& held, const TaskKey& key);

// Reads the task's files from its store, once per entry, sorted into file
// order, and announces the task row and all its file rows; later calls find
// them loaded and keep them as the engine changed them.
void loadTaskFiles(Engine& eng, TaskLock& held, const TaskKey& key);
// Posts a job on the job queue that loads the task's files (loadTaskFiles)
// and then, without the task lock, calls `done` (when set). Callable from
// any thread.
void tasksmgr_loadTaskFiles(Engine& eng, const TaskKey& key, std::function<void()> done);
