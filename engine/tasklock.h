#pragma once

#include "engine/taskentry.h"
#include "engine/taskkey.h"

#include <map>
#include <mutex>
#include <vector>

// A task table: the task list in row order, an entry for every task, and
// the lock that guards both. Its contents are reached only through a
// TaskLock on it. The engine works on the process's one (processTaskTable);
// a test may make one of its own beside it.
class TaskTable {
public:
    TaskTable() = default;
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;

    // Whether nobody holds this table's lock at this moment; for tests that
    // check what runs without it.
    bool isFree();

private:
    friend class TaskLock;

    std::mutex m_mutex;
    std::vector<TaskKey> m_rows;
    std::map<TaskKey, TaskEntry> m_entries;
};

// The process's task table: made on first use and never destroyed, since the
// interface may read it at any time, also while the process ends; the
// engine's shutdown empties it.
TaskTable& processTaskTable();

// The only way to a task table. A TaskLock holds the table's lock from its
// construction to its end, and functions that need the lock take one as a
// parameter, so the compiler, not an assertion, proves that the table is
// read and changed only under the lock. Not movable: a handle never
// outlives its scope. See engineglobals.h for the lock order.
class TaskLock {
public:
    // Waits for the lock of the process's table.
    TaskLock();
    // Waits for the lock of `table`.
    explicit TaskLock(TaskTable& table);
    TaskLock(const TaskLock&) = delete;
    TaskLock& operator=(const TaskLock&) = delete;

    // The task list in row order: row i of the interface is rows()[i].
    std::vector<TaskKey>& rows() const { return m_table.m_rows; }
    // Every task the table holds; each key of rows() has its entry here,
    // and no key is in rows() twice.
    std::map<TaskKey, TaskEntry>& entries() const { return m_table.m_entries; }

    // Whether nobody holds the process table's lock at this moment.
    static bool isFree() { return processTaskTable().isFree(); }

private:
    TaskTable& m_table;
    std::lock_guard<std::mutex> m_lock;
};
