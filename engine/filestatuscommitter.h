#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/threading/queuethread2.h"
#include "engine/taskstatusupdater.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace taskmgr {

// Takes every new status of a received file to its three places: the file's
// status file, the batching of TaskStatusUpdater (and so the task table), and
// the sending device. Commits run one at a time, in order, on a queue of the
// committer's own; the reports to peers go out in order on a second queue,
// each with a time limit, so a peer that hangs delays only the reports behind
// it, never a status file or the table.
//
// After a start of a task, each file may commit one final status (done or
// failed); whatever that file commits afterwards is dropped until the task
// is started again, so no file is counted twice.
class FileStatusCommitter : public TaskStatusUpdater {
public:
    static constexpr int32_t kDefaultReportTimeLimitMs = 15000;

    // Starts the committer's queues.
    FileStatusCommitter();
    // Stops the queues, then the flush thread.
    ~FileStatusCommitter() override;

    // Queues the status of file `fid` of task `key`, to be reported to
    // `peer` (its address, port, password and pinned key; nobody when the
    // address is empty). False, and nothing queued, for a task or file id
    // that is not a well-formed id.
    bool commit(const PeerAddr& peer, const TaskKey& key, const std::string& fid,
                const TransferFileStatus& status);
    // Lets every file of the task commit a final status again; called by
    // each start of the task.
    void resetTask(const TaskKey& key);

    // The limit on each report, connection included; applies from the next
    // report on. 0 sets none.
    void setReportTimeLimitMs(int32_t milliseconds) { m_reportTimeLimitMs.store(milliseconds); }

    // Stops committing: queued commits and reports are never run, a report
    // in progress is aborted, and the flush thread ends. Later commits are
    // accepted and never run. Must not be called from a job of the committer.
    void shutdown();

private:
    void runCommit(const PeerAddr& peer, const TaskKey& key, const std::string& fid,
                   const TransferFileStatus& status);
    void report(const PeerAddr& peer, const std::string& tid, const std::string& fid,
                const TransferFileStatus& status);

    QueueThread2 m_commitQueue;
    QueueThread2 m_reportQueue;
    MarlquinHttpClient m_client;  // used only on the report queue
    std::atomic<int32_t> m_reportTimeLimitMs{kDefaultReportTimeLimitMs};
    std::mutex m_finalMutex;  // guards m_finalFids
    std::map<TaskKey, std::set<std::string>> m_finalFids;
};

}  // namespace taskmgr
