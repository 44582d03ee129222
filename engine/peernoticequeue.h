#pragma once

#include "core/client/marlquinhttpclient.h"
#include "core/threading/queuethread2.h"

#include <atomic>
#include <cstdint>
#include <functional>

// Requests to peers that nobody waits for (status reports, stop notices):
// one thread sends them one at a time with a client of its own, each under
// a time limit, so a peer that hangs delays only the notices behind it and
// never the thread that posted it. Stopping aborts the notice in progress
// instead of waiting out its limit.
class PeerNoticeQueue {
public:
    // Runs on the queue's thread with its client; the limit is set already.
    using Notice = std::function<void(MarlquinHttpClient& client)>;

    static constexpr int32_t kDefaultTimeLimitMs = 15000;

    // Starts the thread.
    PeerNoticeQueue();
    // Stops first (stop()).
    ~PeerNoticeQueue();
    PeerNoticeQueue(const PeerNoticeQueue&) = delete;
    PeerNoticeQueue& operator=(const PeerNoticeQueue&) = delete;

    // The limit on each notice, connection included, from the next notice
    // on; 0 sets none.
    void setTimeLimitMs(int32_t milliseconds) { m_timeLimitMs.store(milliseconds); }
    // Queues `notice` to run no earlier than `delayMs` from now. Callable
    // from any thread, also from a notice.
    void post(Notice notice, int32_t delayMs = 0);
    // Aborts the notice in progress and makes every later request fail at
    // once, without waiting: a shutdown aborts everything before it joins
    // anything, so the aborts take their second or so together.
    void abort() { m_client.cancel(); }
    // Aborts, joins the thread and leaves the queued notices unrun, also
    // those posted later. Must not be called from a notice.
    void stop();

private:
    QueueThread2 m_queue;
    MarlquinHttpClient m_client;  // used only on the queue's thread
    std::atomic<int32_t> m_timeLimitMs{kDefaultTimeLimitMs};
};
