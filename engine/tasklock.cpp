#include "engine/tasklock.h"

namespace {

struct TaskTable {
    std::mutex mutex;
    std::vector<TaskKey> rows;
    std::map<TaskKey, TaskEntry> entries;
};

// Made on first use and never destroyed: the interface may read it at any
// time, also while the process ends; the engine's shutdown empties it.
TaskTable& taskTable() {
    static TaskTable* const table = new TaskTable;
    return *table;
}

}  // namespace

TaskLock::TaskLock() : m_lock(taskTable().mutex) {}

std::vector<TaskKey>& TaskLock::rows() const {
    return taskTable().rows;
}

std::map<TaskKey, TaskEntry>& TaskLock::entries() const {
    return taskTable().entries;
}

bool TaskLock::isFree() {
    std::unique_lock probe(taskTable().mutex, std::try_to_lock);
    return probe.owns_lock();
}
