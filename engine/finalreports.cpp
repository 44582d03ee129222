#include "engine/finalreports.h"

#include "core/store/transfertaskdb.h"

#include <algorithm>
#include <vector>

namespace taskmgr {

namespace {

enum class Answer { Taken, Refused, None };

Answer answerOf(const HttpResult& result) {
    if (result.status >= 200 && result.status < 300) {
        return Answer::Taken;
    }
    // No answer, or one that asks to come back later.
    if (result.status <= 0 || result.status == 408 || result.status == 429 ||
        result.status >= 500) {
        return Answer::None;
    }
    // The sender no longer has the task or the password changed: asking
    // again changes nothing.
    return Answer::Refused;
}

int32_t nextPause(int32_t pauseMs) {
    return static_cast<int32_t>(
        std::min<int64_t>(int64_t{pauseMs} * 2, FinalReports::kLongestRetryPauseMs));
}

TransferTaskDb receiveStore() {
    return TransferTaskDb(TransferTaskDb::Direction::Receive);
}

}  // namespace

TransferFileStatus seenByPeer(const TransferFileStatus& status) {
    TransferFileStatus seen = status;
    seen.remote = !status.remote;
    return seen;
}

void FinalReports::reportQueued(const std::string& tid, const std::string& fid) {
    std::lock_guard lock(m_mutex);
    ++m_queued[FileKey{tid, fid}];
    // A mark that cannot be written leaves the report to this run alone.
    receiveStore().markUnreported(tid, fid);
}

void FinalReports::reportAnswered(const std::string& tid, const std::string& fid,
                                  const HttpResult& result) {
    const Answer answer = answerOf(result);
    {
        std::lock_guard lock(m_mutex);
        const auto queued = m_queued.find(FileKey{tid, fid});
        if (queued != m_queued.end() && --queued->second <= 0) {
            m_queued.erase(queued);
        }
        if (answer == Answer::None) {
            // A redelivery may have unmarked it since it was queued.
            receiveStore().markUnreported(tid, fid);
        } else if (m_queued.count(FileKey{tid, fid}) == 0) {
            receiveStore().clearUnreported(tid, fid);
        }
    }
    if (answer == Answer::None) {
        retryLater(tid, m_firstPauseMs.load());
    }
}

void FinalReports::redeliverAll() {
    m_queue.post([this](MarlquinHttpClient& client) {
        for (const std::string& tid : receiveStore().taskIds()) {
            redeliverTask(client, tid, m_firstPauseMs.load());
        }
    });
}

void FinalReports::redeliverTask(MarlquinHttpClient& client, const std::string& tid,
                                 int32_t pauseMs) {
    {
        std::lock_guard lock(m_mutex);
        m_retrying.erase(tid);
    }
    TransferTaskDb store = receiveStore();
    std::vector<std::string> fids;
    TransferTask task;
    std::string pinned;
    // A removed task, or one whose address or key cannot be read, has nobody to tell.
    if (!store.unreportedFiles(tid, fids) || fids.empty() || store.task(tid, task) != 1 ||
        task.ip.empty() || !store.readPeerKey(tid, pinned)) {
        return;
    }
    // Only the device the task is pinned to hears it, with the task's password.
    const PeerAddr sender{task.ip, task.port, task.pwd, pinned};
    for (const std::string& fid : fids) {
        if (isQueued(tid, fid)) {
            // Its report of this run settles it.
            continue;
        }
        TransferFileStatus status;
        if (!store.readFileStatus(tid, fid, status) ||
            status.status == TransferFileStatus::kRunning) {
            // Started again since: its next final status is marked anew.
            unmarkIfIdle(tid, fid);
            continue;
        }
        if (answerOf(client.sendStatus(sender, tid, fid, seenByPeer(status))) == Answer::None) {
            retryLater(tid, pauseMs);
            return;
        }
        unmarkIfIdle(tid, fid);
    }
}

void FinalReports::retryLater(const std::string& tid, int32_t pauseMs) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_retrying.insert(tid).second) {
            return;
        }
    }
    m_queue.post(
        [this, tid, pauseMs](MarlquinHttpClient& client) {
            redeliverTask(client, tid, nextPause(pauseMs));
        },
        pauseMs);
}

bool FinalReports::isQueued(const std::string& tid, const std::string& fid) {
    std::lock_guard lock(m_mutex);
    return m_queued.count(FileKey{tid, fid}) != 0;
}

void FinalReports::unmarkIfIdle(const std::string& tid, const std::string& fid) {
    std::lock_guard lock(m_mutex);
    if (m_queued.count(FileKey{tid, fid}) == 0) {
        receiveStore().clearUnreported(tid, fid);
    }
}

}  // namespace taskmgr
