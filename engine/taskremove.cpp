#include "engine/taskremove.h"

#include "engine/engineglobals.h"
#include "engine/setasidetasks.h"
#include "engine/taskleftovers.h"
#include "engine/taskstop.h"
#include "engine/tasktable.h"

#include <chrono>
#include <mutex>
#include <set>
#include <vector>

namespace {

void report(const TaskResultFn& done, bool ok, const std::string& error) {
    if (done) {
        done(ok, error);
    }
}

void addError(std::string& errors, const std::string& error) {
    errors += (errors.empty() ? "" : " ") + error;
}

// The rest of the deletions of tasks set aside: the temporary files of the
// received ones go once the runs that could still write them have ended;
// each that stays, and each record that could not be deleted, is told.
void finishRemovals(Engine& eng, const std::vector<TaskKey>& keys, bool& ok, std::string& error) {
    std::vector<std::pair<TaskKey, LeftoverPlan>> planned;
    bool anyPlace = false;
    for (const TaskKey& key : keys) {
        LeftoverPlan plan;
        std::string unread;
        if (!planRemoval(key, plan, unread)) {
            ok = false;
            addError(error, unread);
            continue;
        }
        anyPlace = anyPlace || !plan.places.empty();
        planned.emplace_back(key, std::move(plan));
    }
    if (anyPlace) {
        eng.clientPool().waitForOrphans(std::chrono::milliseconds(kLeftoverWaitMs));
    }
    // A quit leaves the rest to the next start.
    const auto stopping = [&eng] { return eng.isStopping(); };
    std::string stayed;
    for (const auto& [key, plan] : planned) {
        const RemovalRest rest = finishRemoval(key, plan, stopping);
        for (const std::string& file : rest.stayed) {
            stayed += (stayed.empty() ? "" : ", ") + file;
        }
        if (!rest.error.empty()) {
            ok = false;
            addError(error, rest.error);
        }
    }
    if (!stayed.empty()) {
        ok = false;
        addError(error, kLeftoversStayedError + stayed);
    }
}

// Takes the task out of the table, its run ended and its record set aside;
// a task whose record cannot be set aside stays in the table as it is, not
// running: its downloads that finish meanwhile get their names.
bool takeOutTask(Engine& eng, const TaskLock& lock, const TaskKey& key, std::string& error) {
    if (TaskEntry* entry = findTaskEntry(lock, key)) {
        dropTaskHandler(eng, lock, *entry);
    }
    if (!setAsideStoredTask(key, error)) {
        return false;
    }
    lock.entries().erase(key);
    return true;
}

void runRemoveTask(Engine& eng, const TaskKey& key, const TaskResultFn& done) {
    bool ok = true;
    std::string error;
    bool removed = false;
    {
        // Held alone until the task is out of the table: from then on no
        // download of the task names its file (see nameFinishedDownload).
        const std::unique_lock gate(eng.namingGate());
        TaskLock lock(eng.table());
        const int32_t row = findTaskRow(lock, key);
        if (findTaskEntry(lock, key) != nullptr) {
            removed = takeOutTask(eng, lock, key, error);
            ok = removed;
        }
        if (row >= 0 && removed) {
            std::vector<TaskKey>& rows = lock.rows();
            rows.erase(rows.begin() + row);
            postUIUpdate(eng, lock, UIUpdate::taskRowRemoved(row));
        } else if (row >= 0) {
            // It stays, no longer running.
            postUIUpdate(eng, lock, UIUpdate::taskRowChanged(row));
        }
    }
    if (removed) {
        finishRemovals(eng, {key}, ok, error);
    }
    report(done, ok, error);
}

void runClearTasks(Engine& eng, const TaskResultFn& done) {
    bool ok = true;
    std::string error;
    std::vector<TaskKey> removed;
    {
        const std::unique_lock gate(eng.namingGate());
        TaskLock lock(eng.table());
        std::vector<TaskKey> kept;
        for (const TaskKey& key : lock.rows()) {
            std::string failure;
            if (takeOutTask(eng, lock, key, failure)) {
                removed.push_back(key);
            } else {
                ok = false;
                error = failure;
                kept.push_back(key);
            }
        }
        const std::set<TaskKey> stay(kept.begin(), kept.end());
        lock.rows() = std::move(kept);
        // Entries without a row (none are made today) end their runs too.
        for (auto it = lock.entries().begin(); it != lock.entries().end();) {
            if (stay.count(it->first) != 0) {
                ++it;
                continue;
            }
            dropTaskHandler(eng, lock, it->second);
            it = lock.entries().erase(it);
        }
        postUIUpdate(eng, lock, UIUpdate::reloadAll());
    }
    finishRemovals(eng, removed, ok, error);
    report(done, ok, error);
}

}  // namespace

void tasksmgr_removeTaskAt(Engine& eng, int32_t row, TaskResultFn done) {
    std::optional<TaskKey> key;
    {
        TaskLock lock(eng.table());
        key = keyAtRow(lock, row);
    }
    if (!key) {
        // Reported from the job queue like every other result.
        eng.taskQueue().post([done = std::move(done)] { report(done, false, kNoSuchTaskRowError); },
                             0);
        return;
    }
    tasksmgr_removeTask(eng, *key, std::move(done));
}

void tasksmgr_removeTaskAt(int32_t row, TaskResultFn done) {
    tasksmgr_removeTaskAt(engine(), row, std::move(done));
}

void tasksmgr_removeTask(Engine& eng, const TaskKey& key, TaskResultFn done) {
    eng.taskQueue().post([&eng, key, done = std::move(done)] { runRemoveTask(eng, key, done); }, 0);
}

void tasksmgr_removeTask(const TaskKey& key, TaskResultFn done) {
    tasksmgr_removeTask(engine(), key, std::move(done));
}

void tasksmgr_clearTasks(Engine& eng, TaskResultFn done) {
    eng.taskQueue().post([&eng, done = std::move(done)] { runClearTasks(eng, done); }, 0);
}

void tasksmgr_clearTasks(TaskResultFn done) {
    tasksmgr_clearTasks(engine(), std::move(done));
}
