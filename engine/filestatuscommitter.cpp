#include "engine/filestatuscommitter.h"

#include "core/util/idcheck.h"
#include "engine/taskstore.h"

#include <utility>

namespace taskmgr {

FileStatusCommitter::FileStatusCommitter(StatusClock& clock) : m_updater(clock) {
    m_commitQueue.start();
    m_reportQueue.start();
}

FileStatusCommitter::~FileStatusCommitter() {
    shutdown();
}

void FileStatusCommitter::start(TaskStatusUpdater::FlushFn flush, int32_t intervalMs) {
    m_updater.start(std::move(flush), intervalMs);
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
    m_commitQueue.stop();
    // A report to a peer that hangs would hold the stop until its time limit.
    m_client.cancel();
    m_reportQueue.stop();
    m_updater.stop();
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
    // The peer keeps the status from its own point of view: a failure here is
    // a failure on its other device, and the reverse.
    TransferFileStatus seenByPeer = status;
    seenByPeer.remote = !status.remote;
    m_reportQueue.post(
        [this, peer, tid = key.tid, fid, seenByPeer] { sendReport(peer, tid, fid, seenByPeer); },
        0);
}

void FileStatusCommitter::sendReport(const PeerAddr& peer, const std::string& tid,
                                     const std::string& fid, const TransferFileStatus& status) {
    m_client.setTotalTimeLimit(m_reportTimeLimitMs.load());
    // The answer changes nothing here, and a report is never repeated.
    m_client.sendStatus(peer, tid, fid, status);
}

}  // namespace taskmgr
