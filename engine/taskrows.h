#pragma once

#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "engine/taskkey.h"

#include <cstdint>
#include <optional>

// What the facade reads of the task table. Each call takes the task lock,
// copies what it needs and lets go, so the facade never holds the lock or
// sees the table itself. Rows are as the table stands at the call: a notice
// tells when to read them again. Callable from any thread.

// A task row's record and whether the task runs.
struct TaskRowCopy {
    TransferTask task;
    bool running = false;
};

// A file row's record, the direction of its task and whether the task runs.
struct FileRowCopy {
    TransferFile file;
    bool fromMe = false;
    bool running = false;
};

// The number of task rows.
int32_t taskRowCount();
// The key's row, or -1 when it has none.
int32_t taskRowOf(const TaskKey& key);
// The key listed at `row`, or none when the row is out of range.
std::optional<TaskKey> taskKeyAtRow(int32_t row);
// The task at `row`, or none when the row is out of range.
std::optional<TaskRowCopy> taskAtRow(int32_t row);
// The number of loaded files of the task at `row` (0 when out of range).
int32_t fileCountAtRow(int32_t row);
// File `file` of the task at `row`, or none when either is out of range.
std::optional<FileRowCopy> fileAtRow(int32_t row, int32_t file);
