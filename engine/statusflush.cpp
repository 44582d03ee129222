#include "engine/statusflush.h"

#include "engine/taskstore.h"
#include "engine/tasktable.h"

#include <algorithm>
#include <cstdint>

void applyFileStatuses(const TaskKey& key, const TaskStatusUpdater::FileStatuses& statuses) {
    applyFileStatuses(engine(), key, statuses);
}

void applyFileStatuses(Engine& eng, const TaskKey& key,
                       const TaskStatusUpdater::FileStatuses& statuses) {
    TaskLock lock(eng.table());
    TaskEntry* entry = findTaskEntry(lock, key);
    if (entry == nullptr) {
        return;
    }
    // An entry without a row has nothing for the interface to re-read.
    const int32_t row = findTaskRow(lock, key);
    TransferTaskStatus& counters = entry->task.st;
    for (const auto& [fid, status] : statuses) {
        const auto file = std::find_if(entry->files.begin(), entry->files.end(),
                                       [&fid](const TransferFile& f) { return f.uid == fid; });
        if (file == entry->files.end()) {
            continue;
        }
        // Counted already: a repeated report, or one that came after it.
        if (entry->countedFinals.count(fid) != 0) {
            continue;
        }
        if (status.status != TransferFileStatus::kRunning) {
            entry->countedFinals.insert(fid);
        }
        file->st = status;
        if (row >= 0) {
            postUIUpdate(
                eng, lock,
                UIUpdate::fileRowChanged(row, static_cast<int32_t>(file - entry->files.begin())));
        }
        if (status.status < 0) {
            ++counters.failed;
            counters.remote = status.remote;
            counters.error = status.error;
            // A status file that cannot be written leaves the counters in memory.
            taskStoreOf(key).saveTaskStatus(key.tid, counters);
        } else if (status.status > 0) {
            ++counters.successes;
        }
    }
    // Wide arithmetic: the counters are read from files and peers' reports.
    const int64_t unfinished =
        int64_t{counters.total} - (int64_t{counters.successes} + int64_t{counters.failed});
    bool sorted = false;
    if (unfinished <= 0) {
        // Queued pool jobs of the task are skipped from now on; running ones finish.
        entry->handler.reset();
        taskStoreOf(key).saveTaskStatus(key.tid, counters);
        sortFilesInFileOrder(entry->files);
        sorted = true;
    }
    if (row >= 0) {
        postUIUpdate(eng, lock, UIUpdate::taskRowChanged(row));
        // The sort moved files between rows: every row may show another file now.
        if (sorted && !entry->files.empty()) {
            postUIUpdate(
                eng, lock,
                UIUpdate::allFileRowsChanged(row, static_cast<int32_t>(entry->files.size())));
        }
    }
}
