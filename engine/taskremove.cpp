#include "engine/taskremove.h"

#include "engine/engineglobals.h"
#include "engine/taskleftovers.h"
#include "engine/taskstop.h"
#include "engine/taskstore.h"
#include "engine/tasktable.h"
#include "engine/urlbookmarks.h"

#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>

namespace {

BookmarkSide sideOf(const TaskKey& key) {
    return key.isFromMe ? BookmarkSide::Send : BookmarkSide::Receive;
}

void report(const TaskResultFn& done, bool ok, const std::string& error) {
    if (done) {
        done(ok, error);
    }
}

// The leftovers of the removed received tasks go once the runs that could
// still be writing them have ended; each that stays is told.
void removeLeftoversOf(Engine& eng, const std::vector<LeftoverPlace>& places, bool& ok,
                       std::string& error) {
    if (places.empty()) {
        return;
    }
    eng.clientPool().waitForOrphans(std::chrono::milliseconds(kLeftoverWaitMs));
    const std::vector<std::string> stayed = removeLeftovers(places);
    if (stayed.empty()) {
        return;
    }
    ok = false;
    std::string list;
    for (const std::string& file : stayed) {
        list += (list.empty() ? "" : ", ") + file;
    }
    error += (error.empty() ? "" : " ") + std::string(kLeftoversStayedError) + list;
}

// Removes the task's directory and bookmarks; true when it is gone. Its
// leftovers are added to `leftovers`, to be removed once the lock is let go.
bool removeStoredTask(const TaskKey& key, std::vector<LeftoverPlace>& leftovers,
                      std::string& error) {
    std::vector<LeftoverPlace> places = leftoverPlacesOf(key);
    TransferTaskDb store = taskStoreOf(key);
    if (!store.removeTask(key.tid, kRemoveTimeLimitMs)) {
        error = store.lastErr();
        return false;
    }
    removeUrlBookmarks(key.tid, sideOf(key));
    leftovers.insert(leftovers.end(), std::make_move_iterator(places.begin()),
                     std::make_move_iterator(places.end()));
    return true;
}

void runRemoveTask(Engine& eng, const TaskKey& key, const TaskResultFn& done) {
    bool ok = true;
    std::string error;
    std::vector<LeftoverPlace> leftovers;
    {
        const std::unique_lock gate(eng.namingGate());
        TaskLock lock(eng.table());
        TaskEntry* entry = findTaskEntry(lock, key);
        if (entry != nullptr) {
            dropTaskHandler(eng, lock, *entry);
            if (removeStoredTask(key, leftovers, error)) {
                const int32_t row = findTaskRow(lock, key);
                if (row >= 0) {
                    std::vector<TaskKey>& rows = lock.rows();
                    rows.erase(rows.begin() + row);
                    postUIUpdate(eng, lock, UIUpdate::taskRowRemoved(row));
                }
                lock.entries().erase(key);
            } else {
                ok = false;
            }
        }
    }
    removeLeftoversOf(eng, leftovers, ok, error);
    report(done, ok, error);
}

void runClearTasks(Engine& eng, const TaskResultFn& done) {
    bool ok = true;
    std::string error;
    std::vector<LeftoverPlace> leftovers;
    {
        const std::unique_lock gate(eng.namingGate());
        TaskLock lock(eng.table());
        for (const TaskKey& key : lock.rows()) {
            if (TaskEntry* entry = findTaskEntry(lock, key)) {
                dropTaskHandler(eng, lock, *entry);
            }
            std::string failure;
            if (!removeStoredTask(key, leftovers, failure)) {
                ok = false;
                error = failure;
            }
        }
        // Entries without a row (none are made today) end their runs too.
        for (auto& [key, entry] : lock.entries()) {
            dropTaskHandler(eng, lock, entry);
        }
        lock.rows().clear();
        lock.entries().clear();
        postUIUpdate(eng, lock, UIUpdate::reloadAll());
    }
    removeLeftoversOf(eng, leftovers, ok, error);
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
