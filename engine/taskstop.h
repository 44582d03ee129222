#pragma once

#include "engine/engine.h"
#include "engine/taskentry.h"
#include "engine/taskkey.h"
#include "engine/tasklock.h"

// Stopping a task: its transfers end, its counters and files stay, and for a
// task this device receives the sender is told with POST "/task/recv/stop",
// a notice on the engine's peer notices (limited by
// EngineConfig::noticeTimeLimitMs).

// Posts the stop job on the job queue of `eng` and returns at once.
// Callable from any thread.
void tasksmgr_stopTask(Engine& eng, const TaskKey& key);
// The same on the process's engine.
void tasksmgr_stopTask(const TaskKey& key);

// Ends the entry's run: drops its running handle, so that the run's queued
// jobs never start and its running jobs stop at their next step, and aborts
// the transfers in flight on the pool of `eng`. Nothing when the task is not
// running.
void dropTaskHandler(Engine& eng, const TaskLock& held, TaskEntry& entry);
