#pragma once

#include "engine/taskentry.h"
#include "engine/taskkey.h"

#include <map>
#include <mutex>
#include <vector>

// The only way to the task table. A TaskLock holds the task lock from its
// construction to its end, and functions that need the lock take one as a
// parameter, so the compiler, not an assertion, proves that the table is
// read and changed only under the lock. Not movable: a handle never
// outlives its scope. See engineglobals.h for the lock order.
class TaskLock {
public:
    // Waits for the task lock.
    TaskLock();
    TaskLock(const TaskLock&) = delete;
    TaskLock& operator=(const TaskLock&) = delete;

    // The task list in row order: row i of the interface is rows()[i].
    std::vector<TaskKey>& rows() const;
    // Every task the engine holds; each key of rows() has its entry here,
    // and no key is in rows() twice.
    std::map<TaskKey, TaskEntry>& entries() const;

    // Whether nobody holds the task lock at this moment; for tests that
    // check what runs without it.
    static bool isFree();

private:
    std::lock_guard<std::mutex> m_lock;
};
