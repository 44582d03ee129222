/*
 * Locks task tables: a TaskLock holds its table's mutex while it lives, and the process table is
 * made once.
 */
#include "engine/tasklock.h"

bool TaskTable::isFree() {
    // Never waits: false while any thread, this one included, holds the table's lock.
    std::unique_lock probe(m_mutex, std::try_to_lock);
    return probe.owns_lock();
}

TaskTable& processTaskTable() {
    // Never deleted, so no destructor runs for it while the process ends.
    static TaskTable* const table = new TaskTable;
    return *table;
}

TaskLock::TaskLock() : TaskLock(processTaskTable()) {}

TaskLock::TaskLock(TaskTable& table) : m_table(table), m_lock(table.m_mutex) {}
