#pragma once

#include "engine/engine.h"
#include "engine/taskkey.h"

#include <cstdint>
#include <functional>
#include <string>

// Removing tasks: each removal ends the task's run, sets its record aside and
// takes it out of the table, then deletes, for a received task, the temporary
// files of its unfinished downloads (see taskleftovers.h), and its record and
// bookmarks (setasidetasks.h: a removal cut short ends at the next start);
// clearing does it for every task. A task whose record cannot be set aside
// stays whole, in the table and not running. A task that went while some of
// its files could not be deleted is reported as a failure whose text names
// them (kLeftoversStayedError). Each works on the engine it is given; the
// forms without one on the process's engine.

// Told whether everything was removed, and the reason when not. Called on
// the job queue's thread, after the task lock was released, so it may read
// the table.
using TaskResultFn = std::function<void(bool ok, const std::string& error)>;

inline constexpr const char* kNoSuchTaskRowError = "The task is not in the list.";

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
// Removes every task, going on past a task that cannot be removed, which
// stays in the table. On failure the error is the last failing store's text.
void tasksmgr_clearTasks(Engine& eng, TaskResultFn done);
void tasksmgr_clearTasks(TaskResultFn done);
