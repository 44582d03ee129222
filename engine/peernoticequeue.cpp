#include "engine/peernoticequeue.h"

#include <utility>

PeerNoticeQueue::PeerNoticeQueue() {
    m_queue.start();
}

PeerNoticeQueue::~PeerNoticeQueue() {
    stop();
}

void PeerNoticeQueue::post(Notice notice, int32_t delayMs) {
    m_queue.post(
        [this, notice = std::move(notice)] {
            m_client.setTotalTimeLimit(m_timeLimitMs.load());
            notice(m_client);
        },
        delayMs);
}

void PeerNoticeQueue::stop() {
    // For good: a notice that starts after this fails at once.
    abort();
    m_queue.stop();
}
