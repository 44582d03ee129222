/*
 * Runs task starts and file loads as jobs on the engine's job queue, each under the task lock. A
 * start refreshes the row from the store and loads the files. For a task that is not yet running,
 * it then installs a handler, recounts successes from the files' statuses, saves the counters and
 * resets the committer for the task. When this device receives the task, the start also posts
 * receiveTaskJob on the client pool under that handler.
 */
#include "engine/taskstart.h"

#include "engine/engineglobals.h"
#include "engine/maxthreads.h"
#include "engine/receiverun.h"
#include "engine/taskreceive.h"
#include "engine/taskstore.h"
#include "engine/tasktable.h"

namespace {

void runStartTask(Engine& eng, const TaskKey& key) {
    TaskLock lock(eng.table());
    // Checked under the lock, so a start that was posted before a quit does nothing once the
    // engine is stopping.
    if (eng.isStopping()) {
        return;
    }
    refreshTask(eng, lock, key);
    loadTaskFiles(eng, lock, key);
    const int32_t row = findTaskRow(lock, key);
    // refreshTask removes the row of a task its store no longer holds; such a task has nothing to
    // start.
    if (row < 0) {
        return;
    }
    TaskEntry& entry = *findTaskEntry(lock, key);
    // A task that is already running stops here, after the refresh, and keeps its current run.
    if (entry.isRunning()) {
        return;
    }
    // The new handler marks the task as running; dropTaskHandler ends this run by resetting it.
    entry.handler = std::make_shared<MarlquinHttpClientPool::Handler::P>();
    postUIUpdate(eng, lock, UIUpdate::taskRowChanged(row));

    // Failed files count as unfinished again and are retried.
    TransferTaskStatus& counters = entry.task.st;
    counters.failed = 0;
    counters.remote = false;
    counters.successes = 0;
    counters.total = static_cast<int32_t>(entry.files.size());
    entry.countedFinals.clear();
    for (const TransferFile& file : entry.files) {
        // A status at or above kDone counts as finished. For five files of which two are done,
        // total becomes 5 and successes 2, and those two uids are recorded as already counted.
        if (file.st.status >= TransferFileStatus::kDone) {
            ++counters.successes;
            entry.countedFinals.insert(file.uid);
        }
    }
    // A status file that cannot be written leaves the counters in memory.
    taskStoreOf(key).saveTaskStatus(key.tid, counters);
    eng.statusCommitter().resetTask(key);
    if (key.isFromMe) {
        return;
    }
    // The run carries the handler it was posted with, so its jobs can tell when a later stop or
    // start has replaced it.
    ReceiveRun run{key, {}, entry.handler, "", &eng};
    eng.clientPool().post(
        entry.handler,
        [run, task = entry.task](MarlquinHttpClient* client) {
            receiveTaskJob(*client, run, task);
        },
        readMaxThreads());
}

}  // namespace

void tasksmgr_loadTaskFiles(Engine& eng, const TaskKey& key, std::function<void()> done) {
    eng.taskQueue().post(
        [&eng, key, done = std::move(done)] {
            {
                TaskLock lock(eng.table());
                loadTaskFiles(eng, lock, key);
            }
            // Runs after the lock's scope has closed, so done may take the task lock itself.
            if (done) {
                done();
            }
        },
        0);
}

void tasksmrg_startTask(Engine& eng, const TaskKey& key) {
    eng.taskQueue().post([&eng, key] { runStartTask(eng, key); }, 0);
}

void tasksmrg_startTask(const TaskKey& key) {
    tasksmrg_startTask(engine(), key);
}

void refreshTask(Engine& eng, TaskLock& held, const TaskKey& key) {
    TransferTask stored;
    // Only a result of 1 or more counts as stored; any other result takes the task out of the
    // table.
    const bool isStored = taskStoreOf(key).task(key.tid, stored) >= 1;
    const int32_t row = findTaskRow(held, key);
    if (!isStored) {
        if (row >= 0) {
            std::vector<TaskKey>& rows = held.rows();
            rows.erase(rows.begin() + row);
            held.entries().erase(key);
            postUIUpdate(eng, held, UIUpdate::taskRowRemoved(row));
        }
        return;
    }
    if (row < 0) {
        // A new row goes at the end; the sort then moves it into place, so every view reloads.
        held.rows().push_back(key);
        held.entries()[key].task = std::move(stored);
        sortTaskRows(held);
        postUIUpdate(eng, held, UIUpdate::reloadAll());
        return;
    }
    TaskEntry& entry = *findTaskEntry(held, key);
    if (entry.isRunning()) {
        stored.st = entry.task.st;
    }
    entry.task = std::move(stored);
    postUIUpdate(eng, held, UIUpdate::taskRowChanged(row));
}

void loadTaskFiles(Engine& eng, TaskLock& held, const TaskKey& key) {
    const int32_t row = findTaskRow(held, key);
    if (row < 0) {
        return;
    }
    TaskEntry& entry = *findTaskEntry(held, key);
    if (!entry.files.empty()) {
        return;
    }
    std::vector<TransferFile> files;
    // An unreadable list leaves the task without files.
    if (taskStoreOf(key).files(key.tid, files) >= 1) {
        sortFilesInFileOrder(files);
        entry.files = std::move(files);
    }
    // Each file whose status is not kRunning is recorded as already counted.
    entry.countedFinals.clear();
    for (const TransferFile& file : entry.files) {
        if (file.st.status != TransferFileStatus::kRunning) {
            entry.countedFinals.insert(file.uid);
        }
    }
    postUIUpdates(eng, held,
                  {UIUpdate::taskRowChanged(row),
                   UIUpdate::allFileRowsChanged(row, static_cast<int32_t>(entry.files.size()))});
}
