#pragma once

#include "core/records/transferfile.h"
#include "engine/statusclock.h"
#include "engine/taskkey.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Collects file statuses per task and file and hands them on in batches, at
// most once per interval, on a flush thread of its own. Within one interval
// only the last status of each file is handed on. A status that arrives after
// the updater was idle for longer than the interval is handed on at once.
// Internal to the status path: statuses enter through FileStatusCommitter.
class TaskStatusUpdater {
public:
    using FileStatuses = std::map<std::string, TransferFileStatus>;
    // Called once per task of a batch, in key order, without any lock of the updater.
    using FlushFn = std::function<void(const TaskKey&, const FileStatuses&)>;

    // Measures the intervals by `clock`, which must outlive the updater.
    explicit TaskStatusUpdater(StatusClock& clock = steadyStatusClock()) : m_clock(clock) {}
    ~TaskStatusUpdater();
    TaskStatusUpdater(const TaskStatusUpdater&) = delete;
    TaskStatusUpdater& operator=(const TaskStatusUpdater&) = delete;

    // Starts the flush thread; the first batch comes no earlier than one
    // interval from now. Does nothing while the thread runs.
    void start(FlushFn flush, int32_t intervalMs);
    // Ends the flush thread after the batch it is handing on; pending
    // statuses stay pending. Must not be called from the flush function.
    void stop();

    // Keeps `status` as the pending status of the file, replacing one not yet
    // handed on. False, and nothing kept, for a task or file id that is not
    // a well-formed id: no status of such a task can exist.
    bool update(const TaskKey& key, const std::string& fid, const TransferFileStatus& status);

private:
    void flushLoop(const FlushFn& flush, int32_t intervalMs);

    StatusClock& m_clock;
    std::shared_ptr<std::thread> m_thread;
    bool m_stopping = false;
    std::mutex m_mutex;  // guards every field below and m_stopping
    std::condition_variable m_dataArrived;
    std::condition_variable m_stopRequested;
    StatusClock::TimePoint m_nextFlush;
    std::map<TaskKey, FileStatuses> m_pending;
};
