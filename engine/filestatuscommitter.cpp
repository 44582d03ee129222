#include "engine/filestatuscommitter.h"

#include "core/util/idcheck.h"
#include "engine/taskstore.h"

#include <utility>

namespace taskmgr {

FileStatusCommitter::FileStatusCommitter(StatusClock& clock) : m_updater(clock) {
    m_commitQueue.start();
}

FileStatusCommitter::~FileStatusCommitter() {
    shutdown();
}

void FileStatusCommitter::start(TaskStatusUpdater::FlushFn flush, int32_t intervalMs) {
    m_updater.start(std::move(flush), intervalMs);
    if (!m_redelivered.exchange(true)) {
        m_finals.redeliverAll();
    }
}

void FileStatusCommitter::setReportTimeLimitMs(int32_t milliseconds) {
    m_reports.setTimeLimitMs(milliseconds);
    m_finals.setTimeLimitMs(milliseconds);
}

bool FileStatusCommitter::commitReceivedFile(const PeerAddr& peer, const TaskKey& key,
                                             const std::string& fid,
                                             const TransferFileStatus& status) {
    // The ids name the status file on disk and the report to the peer.
    if (!isValidId(key.tid) || !isValidId(fid)) {
        return false;
    }
    m_commitQueue.post([this, peer, key, fid, status] { runCommit(peer, key, fid, status); }, 0);
    return true;
}

bool FileStatusCommitter::takePeerReport(const TaskKey& key, const std::string& fid,
                                         const TransferFileStatus& status) {
    return m_updater.update(key, fid, status);
}

void FileStatusCommitter::resetTask(const TaskKey& key) {
    std::lock_guard lock(m_finalMutex);
    m_finalFids.erase(key);
}

void FileStatusCommitter::shutdown() {
    // A report to a peer that hangs would hold the stop until its time limit.
    abortReports();
    m_commitQueue.stop();
    m_reports.stop();
    m_finals.shutdown();
    m_updater.stop();
}

void FileStatusCommitter::abortReports() {
    m_reports.abort();
    m_finals.abort();
}

void FileStatusCommitter::runCommit(const PeerAddr& peer, const TaskKey& key,
                                    const std::string& fid, const TransferFileStatus& status) {
    {
        std::lock_guard lock(m_finalMutex);
        std::set<std::string>& finals = m_finalFids[key];
        if (finals.count(fid) != 0) {
            return;
        }
        if (status.status != TransferFileStatus::kRunning) {
            finals.insert(fid);
        }
    }
    // A status file that cannot be written still reaches the table and the peer.
    taskStoreOf(key).saveFileStatus(key.tid, fid, status);
    m_updater.update(key, fid, status);
    // Without an address there is nobody to tell (the sender was not found).
    if (peer.ip.empty()) {
        return;
    }
    // Progress that is lost is overtaken by the next; a final status is kept
    // until the sender has it.
    const bool kept = !key.isFromMe && status.status != TransferFileStatus::kRunning;
    if (kept) {
        m_finals.reportQueued(key.tid, fid);
    }
    m_reports.post([this, peer, tid = key.tid, fid, seen = seenByPeer(status),
                    kept](MarlquinHttpClient& client) {
        const HttpResult result = client.sendStatus(peer, tid, fid, seen);
        if (kept) {
            m_finals.reportAnswered(tid, fid, result);
        }
    });
}

}  // namespace taskmgr
