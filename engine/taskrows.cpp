/*
 * Answers the facade's reads of the task table. Each call holds a TaskLock only for its own body,
 * resolves the row through the table's lookups, and returns a count or a copy, so nothing the
 * caller keeps points into the table. An out-of-range row or file gives 0 or none.
 */
#include "engine/taskrows.h"

#include "engine/tasklock.h"
#include "engine/tasktable.h"

int32_t taskRowCount() {
    TaskLock lock;
    return static_cast<int32_t>(lock.rows().size());
}

int32_t taskRowOf(const TaskKey& key) {
    TaskLock lock;
    return findTaskRow(lock, key);
}

std::optional<TaskKey> taskKeyAtRow(int32_t row) {
    TaskLock lock;
    return keyAtRow(lock, row);
}

std::optional<TaskRowCopy> taskAtRow(int32_t row) {
    TaskLock lock;
    const TaskEntry* entry = entryAtRow(lock, row);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return TaskRowCopy{entry->task, entry->isRunning()};
}

int32_t fileCountAtRow(int32_t row) {
    TaskLock lock;
    const TaskEntry* entry = entryAtRow(lock, row);
    return entry == nullptr ? 0 : static_cast<int32_t>(entry->files.size());
}

std::optional<FileRowCopy> fileAtRow(int32_t row, int32_t file) {
    TaskLock lock;
    const TaskEntry* entry = entryAtRow(lock, row);
    if (entry == nullptr || file < 0 || static_cast<size_t>(file) >= entry->files.size()) {
        return std::nullopt;
    }
    // fromMe is true when the task's from_me field is nonzero.
    return FileRowCopy{entry->files[static_cast<size_t>(file)], entry->task.from_me != 0,
                       entry->isRunning()};
}
