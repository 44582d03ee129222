/*
 * Turns task-manager rows into TaskProgress counts and compares each scan with the one before it
 * to emit "progress" and "done" lines. readTaskProgress builds the record for one row. scan walks
 * every row, keys each record by task id and direction, and keeps the last state seen in m_last
 * for the next comparison.
 */
#include "tests/tools/device/taskwatcher.h"

#include "bridge/taskmgr.h"
#include "tests/tools/device/eventoutput.h"

namespace {

JsonValue progressLine(const char* event, const TaskProgress& progress) {
    JsonValue json = taskEventLine(event, progress.tid, progress.fromMe);
    json.setInt("done", progress.done);
    json.setInt("failed", progress.failed);
    json.setInt("total", progress.total);
    return json;
}

}  // namespace

// A file status above zero counts as done, below zero as failed, and zero as neither. Every file
// read adds to total. For example, statuses 1, -1 and 0 give done 1, failed 1 and total 3.
std::optional<TaskProgress> readTaskProgress(int32_t row) {
    const std::optional<TaskMgrTaskItem> item = TaskMgr::taskAtIdx(row);
    if (!item) {
        return std::nullopt;
    }
    TaskProgress progress;
    progress.tid = item->uid;
    progress.fromMe = item->fromMe;
    progress.status = item->status;
    progress.error = item->error;
    const int32_t files = TaskMgr::filesCountOfTaskIdx(row);
    for (int32_t index = 0; index < files; ++index) {
        const std::optional<TaskMgrFileItem> file = TaskMgr::taskFileAtTaskIdx(row, index);
        // Rows move when a task goes; the next look reads them again.
        if (!file || file->tid != progress.tid) {
            return std::nullopt;
        }
        ++progress.total;
        if (file->status > 0) {
            ++progress.done;
        } else if (file->status < 0) {
            ++progress.failed;
        }
    }
    return progress;
}

// With Report::No it only records the state, so a later check() compares against it without
// emitting anything now.
void TaskWatcher::scan(Report report) {
    std::map<Key, TaskProgress> now;
    const int32_t rows = TaskMgr::taskCount();
    for (int32_t row = 0; row < rows; ++row) {
        std::optional<TaskProgress> progress = readTaskProgress(row);
        if (!progress) {
            continue;
        }
        const Key key{progress->tid, progress->fromMe};
        const auto last = m_last.find(key);
        const bool known = last != m_last.end();
        if (report == Report::Yes) {
            // A task seen for the first time always gets a "progress" line. "done" is emitted only
            // when the row is finished now and was unknown or unfinished at the last scan.
            if (!known || !last->second.sameCounts(*progress)) {
                emitEvent(progressLine("progress", *progress));
            }
            if (progress->finished() && (!known || !last->second.finished())) {
                JsonValue done = progressLine("done", *progress);
                done.setInt("status", progress->status);
                done.setString("error", progress->error);
                emitEvent(done);
                if (onFinished) {
                    onFinished(*progress);
                }
            }
        }
        now.emplace(key, std::move(*progress));
    }
    // A row that could not be read this time keeps its last state.
    for (auto& [key, progress] : m_last) {
        now.try_emplace(key, std::move(progress));
    }
    m_last = std::move(now);
}
