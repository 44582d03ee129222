#pragma once

#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "engine/engineglobals.h"
#include "engine/taskentry.h"
#include "engine/taskkey.h"
#include "engine/tasklock.h"
#include "engine/uiupdate.h"

#include <cstdint>
#include <optional>
#include <vector>

// Row lookups, the orders of tasks and files, and the delivery of notices.
// Everything that takes `held` runs under the caller's task lock.

// The key's row, or -1 when it has none.
int32_t findTaskRow(const TaskLock& held, const TaskKey& key);
// The key's entry, or null when the engine holds none.
TaskEntry* findTaskEntry(const TaskLock& held, const TaskKey& key);
// The key listed at `row`, or none when the row is out of range.
std::optional<TaskKey> keyAtRow(const TaskLock& held, int32_t row);
// The entry listed at `row`, or null when the row is out of range.
TaskEntry* entryAtRow(const TaskLock& held, int32_t row);

// Task order: newest first by `created`.
void sortTasksNewestFirst(std::vector<TransferTask>& tasks);
// Puts the rows in task order, reading each key's `created` from its entry.
void sortTaskRows(const TaskLock& held);

// File order: failed, then unfinished, then done; within one status by the
// relative path as a byte string (a prefix first).
void sortFilesInFileOrder(std::vector<TransferFile>& files);

// Posts one job on the job queue of `eng` that hands `update` to every live
// registration of its notice list. Deliveries run after the posting job
// ends, on the job queue's thread, without the task lock, in posting order.
void postUIUpdate(Engine& eng, const TaskLock& held, const UIUpdate& update);
// Like postUIUpdate, with several notices handed on one after another by one job.
void postUIUpdates(Engine& eng, const TaskLock& held, std::vector<UIUpdate> updates);
// The same on the process's engine.
void postUIUpdate(const TaskLock& held, const UIUpdate& update);
void postUIUpdates(const TaskLock& held, std::vector<UIUpdate> updates);
