#include "engine/taskremove.h"

#include "engine/engineglobals.h"
#include "engine/taskrows.h"
#include "engine/taskstop.h"
#include "engine/taskstore.h"
#include "engine/tasktable.h"
#include "engine/urlbookmarks.h"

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

void runRemoveTask(const TaskKey& key, const TaskResultFn& done) {
    bool ok = true;
    std::string error;
    {
        TaskLock lock;
        TaskEntry* entry = findTaskEntry(lock, key);
        if (entry != nullptr) {
            dropTaskHandler(lock, *entry);
            TransferTaskDb store = taskStoreOf(key);
            if (store.removeTask(key.tid, kRemoveTimeLimitMs)) {
                removeUrlBookmarks(key.tid, sideOf(key));
                const int32_t row = findTaskRow(lock, key);
                if (row >= 0) {
                    std::vector<TaskKey>& rows = lock.rows();
                    rows.erase(rows.begin() + row);
                    postUIUpdate(lock, UIUpdate::taskRowRemoved(row));
                }
                lock.entries().erase(key);
            } else {
                ok = false;
                error = store.lastErr();
            }
        }
    }
    report(done, ok, error);
}

void runClearTasks(const TaskResultFn& done) {
    bool ok = true;
    std::string error;
    {
        TaskLock lock;
        for (const TaskKey& key : lock.rows()) {
            if (TaskEntry* entry = findTaskEntry(lock, key)) {
                dropTaskHandler(lock, *entry);
            }
            TransferTaskDb store = taskStoreOf(key);
            if (store.removeTask(key.tid, kRemoveTimeLimitMs)) {
                removeUrlBookmarks(key.tid, sideOf(key));
            } else {
                ok = false;
                error = store.lastErr();
            }
        }
        // Entries without a row (none are made today) end their runs too.
        for (auto& [key, entry] : lock.entries()) {
            dropTaskHandler(lock, entry);
        }
        lock.rows().clear();
        lock.entries().clear();
        postUIUpdate(lock, UIUpdate::reloadAll());
    }
    report(done, ok, error);
}

}  // namespace

void tasksmgr_removeTaskAt(int32_t row, TaskResultFn done) {
    const std::optional<TaskKey> key = taskKeyAtRow(row);
    if (!key) {
        // Reported from the job queue like every other result.
        taskQueue().post([done = std::move(done)] { report(done, false, kNoSuchTaskRowError); }, 0);
        return;
    }
    tasksmgr_removeTask(*key, std::move(done));
}

void tasksmgr_removeTask(const TaskKey& key, TaskResultFn done) {
    taskQueue().post([key, done = std::move(done)] { runRemoveTask(key, done); }, 0);
}

void tasksmgr_clearTasks(TaskResultFn done) {
    taskQueue().post([done = std::move(done)] { runClearTasks(done); }, 0);
}
