#pragma once

#include "engine/engine.h"
#include "engine/taskkey.h"

#include <cstdint>
#include <functional>
#include <string>

// Removing tasks: each removal ends the task's run and deletes its directory,
// its bookmarks and its row, and for a received task the temporary files of
// its unfinished downloads (see taskleftovers.h); clearing does it for every
// task. A task that went while some of those files could not be deleted is
// reported as a failure whose text names them (kLeftoversStayedError). Each
// works on the engine it is given; the forms without one on the process's
// engine.

// Told whether everything was removed, and the reason when not. Called on
// the job queue's thread, after the task lock was released, so it may read
// the table.
using TaskResultFn = std::function<void(bool ok, const std::string& error)>;

inline constexpr const char* kNoSuchTaskRowError = "The task is not in the list.";
// The time a task directory's removal is retried for.
inline constexpr int kRemoveTimeLimitMs = 200;

// Removes the task that is at `row` now: the row is resolved to its task
// when called (the rows may move before the job runs), so the job removes
// that task wherever it then is. A row that names no task gives false and
// kNoSuchTaskRowError. Takes the task lock briefly on the calling thread.
void tasksmgr_removeTaskAt(Engine& eng, int32_t row, TaskResultFn done);
void tasksmgr_removeTaskAt(int32_t row, TaskResultFn done);
// Removes the task with this key; one that is gone by the time the job runs
// counts as removed.
void tasksmgr_removeTask(Engine& eng, const TaskKey& key, TaskResultFn done);
void tasksmgr_removeTask(const TaskKey& key, TaskResultFn done);
// Removes every task. The table is emptied whatever the removals gave; a
// task whose directory could not be deleted is listed again at the next
// start-up. On failure the error is the last failing store's text.
void tasksmgr_clearTasks(Engine& eng, TaskResultFn done);
void tasksmgr_clearTasks(TaskResultFn done);
