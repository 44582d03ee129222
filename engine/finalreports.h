#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/records/transferfile.h"
#include "engine/peernoticequeue.h"
#include "engine/taskkey.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace taskmgr {

// The status a peer keeps of one of its files: a failure on this device is a
// failure on its other device, and the reverse.
TransferFileStatus seenByPeer(const TransferFileStatus& status);

// The final statuses of received files that their sender has not
// acknowledged. The sender's task ends only when it has heard every file's
// final status, and a report may be lost to a quit, a sender that was away
// or one that hung: so each is marked in the task's store when it is
// committed (TransferTaskDb::markUnreported) and unmarked once the sender
// took it or refused it for good. Marked statuses go to the task's stored
// address again at every start of the engine, whether the task runs again
// or not, and while the sender does not answer, again after a pause that
// doubles each time.
class FinalReports {
public:
    // The first pause before a report the sender did not answer goes again:
    // long enough for a sender that restarts, short enough that its task
    // ends soon after.
    static constexpr int32_t kFirstRetryPauseMs = 30000;
    // The longest pause: a sender that is away for hours is asked a few
    // times an hour, not on every turn of a loop.
    static constexpr int32_t kLongestRetryPauseMs = 15 * 60 * 1000;

    FinalReports() = default;
    FinalReports(const FinalReports&) = delete;
    FinalReports& operator=(const FinalReports&) = delete;

    // Before a final status of file `fid` of the received task `tid` is
    // queued for the sender: marks it until the sender answers.
    void reportQueued(const std::string& tid, const std::string& fid);
    // The sender's answer to that report (status -1: none).
    void reportAnswered(const std::string& tid, const std::string& fid, const HttpResult& result);

    // Sends every marked status of the receive store again, task by task.
    void redeliverAll();

    // The limit on each report sent again; 0 sets none.
    void setTimeLimitMs(int32_t milliseconds) { m_queue.setTimeLimitMs(milliseconds); }
    // For tests: the first pause, which doubles up to kLongestRetryPauseMs.
    void setFirstRetryPauseMs(int32_t milliseconds) { m_firstPauseMs.store(milliseconds); }

    // Aborts the report in progress and sends nothing more; the marks stay
    // for the next start. abort() does the first at once, without waiting.
    void abort() { m_queue.abort(); }
    void shutdown() { m_queue.stop(); }

private:
    using FileKey = std::pair<std::string, std::string>;  // task id, file id

    // On the queue: sends the task's marked statuses until one is not
    // answered, and then tries again after `pauseMs`.
    void redeliverTask(MarlquinHttpClient& client, const std::string& tid, int32_t pauseMs);
    // Queues a redelivery of the task after `pauseMs`, unless one is queued.
    void retryLater(const std::string& tid, int32_t pauseMs);
    bool isQueued(const std::string& tid, const std::string& fid);
    // Unmarks the file unless a report of it is still queued.
    void unmarkIfIdle(const std::string& tid, const std::string& fid);

    std::mutex m_mutex;  // guards the two fields below and orders marks with unmarks
    // Reports of final statuses queued and not answered yet, per file.
    std::map<FileKey, int32_t> m_queued;
    // Tasks with a redelivery queued.
    std::set<std::string> m_retrying;
    std::atomic<int32_t> m_firstPauseMs{kFirstRetryPauseMs};
    PeerNoticeQueue m_queue;
};

}  // namespace taskmgr
