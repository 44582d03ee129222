#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/threading/queuethread2.h"
#include "engine/finalreports.h"
#include "engine/peernoticequeue.h"
#include "engine/statusclock.h"
#include "engine/taskstatusupdater.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

// How a file status reaches the table, the disk, the peer and the interface.
// There are two ways in, one per direction; everything after them is
// internal to this class, TaskStatusUpdater and applyFileStatuses.
//
// 1. A received file's commit. The jobs of a receive run (receivePlainFile,
//    the folder download, and the start that reports finished files again)
//    call commitIfCurrent on their pool thread or the job queue's thread; a
//    run that has ended commits nothing. It calls commitReceivedFile, which
//    checks the ids and queues the commit.
// 2. On the commit queue's thread, the commit drops the file's second final
//    status since the task's last start (resetTask), writes the file's
//    status file in the receive store, hands the status to the updater and,
//    when the sender is known, queues a report to it.
// 3. On the report queue's thread, the report goes to the sender, with
//    `remote` inverted and a time limit. A final status stays marked in the
//    task's store until the sender answers it, and is sent again later and
//    at the engine's next start when it does not (FinalReports).
// 4. A peer's report. For a task this device sends, the peer server's
//    thread (recvProgress) or the facade calls takePeerReport: the status
//    goes straight to the updater (no status file, no report).
// 5. The updater keeps the last status of each file; its flush thread hands
//    each task's batch on at most once per interval (TaskStatusUpdater).
// 6. The flush, applyFileStatuses, takes the task lock on the flush thread,
//    sets the loaded file's status, counts each final status once
//    (TaskEntry::countedFinals), writes the task's status file on a failure
//    or at completion, and posts the row notices on the job queue.
// 7. The job queue's thread hands the notices to the interface's
//    registrations, without the task lock: this is when the interface hears.
//
// Commits run one at a time, in order; so do reports, on their own queue,
// so a peer that hangs delays only the reports behind it, never a status
// file or the table.
namespace taskmgr {

class FileStatusCommitter {
public:
    static constexpr int32_t kDefaultReportTimeLimitMs = PeerNoticeQueue::kDefaultTimeLimitMs;

    // Starts the committer's queues; the updater measures its intervals by
    // `clock`, which must outlive the committer.
    explicit FileStatusCommitter(StatusClock& clock = steadyStatusClock());
    // Stops the queues, then the flush thread.
    ~FileStatusCommitter();
    FileStatusCommitter(const FileStatusCommitter&) = delete;
    FileStatusCommitter& operator=(const FileStatusCommitter&) = delete;

    // Starts the flush thread, which hands batches to `flush` (the engine's
    // is applyFileStatuses) at most once per `intervalMs`, and, at the first
    // start, sends the final statuses that senders did not acknowledge
    // before again.
    void start(TaskStatusUpdater::FlushFn flush, int32_t intervalMs);

    // Way in 1: queues the status of file `fid` of the received task `key`,
    // to be reported to `peer` (its address, port, password and pinned key;
    // nobody when the address is empty). False, and nothing queued, for a
    // task or file id that is not a well-formed id.
    bool commitReceivedFile(const PeerAddr& peer, const TaskKey& key, const std::string& fid,
                            const TransferFileStatus& status);
    // Way in 2: a peer's report of file `fid` of task `key`, for the table
    // only. False, and nothing kept, for ids that are not well-formed ids.
    bool takePeerReport(const TaskKey& key, const std::string& fid,
                        const TransferFileStatus& status);

    // Lets every file of the task commit a final status again; called by
    // each start of the task.
    void resetTask(const TaskKey& key);

    // The limit on each report, connection included; applies from the next
    // report on. 0 sets none.
    void setReportTimeLimitMs(int32_t milliseconds);
    // For tests: the first pause before a final status that its sender did
    // not answer goes again (FinalReports).
    void setFirstRetryPauseMs(int32_t milliseconds) { m_finals.setFirstRetryPauseMs(milliseconds); }

    // Stops committing: queued commits and reports are never run, a report
    // in progress is aborted, and the flush thread ends. Later commits are
    // accepted and never run. Final statuses not acknowledged stay marked.
    // Must not be called from a job of the committer.
    void shutdown();
    // The first step of shutdown: aborts the reports in progress and fails
    // the later ones at once, without waiting for anything.
    void abortReports();

private:
    void runCommit(const PeerAddr& peer, const TaskKey& key, const std::string& fid,
                   const TransferFileStatus& status);

    TaskStatusUpdater m_updater;
    QueueThread2 m_commitQueue;
    FinalReports m_finals;
    PeerNoticeQueue m_reports;
    std::atomic<bool> m_redelivered{false};
    std::mutex m_finalMutex;  // guards m_finalFids
    std::map<TaskKey, std::set<std::string>> m_finalFids;
};

}  // namespace taskmgr
