#include "ui/models/serialworkqueue.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "core/threading/queuethread2.h"

namespace {

// The queue whose job runs on this thread, if any.
thread_local const void* t_runningQueue = nullptr;

}  // namespace

SerialWorkQueue::SerialWorkQueue() : m_thread(std::make_unique<QueueThread2>()) {
    m_thread->start();
}

SerialWorkQueue::~SerialWorkQueue() {
    // Stopping joins the worker after its running job, which may be a peer
    // request of several seconds; the owner (a model on the main thread, or a
    // job of this very queue) must not wait for that.
    std::thread([thread = std::move(m_thread)]() mutable { thread.reset(); }).detach();
}

void SerialWorkQueue::post(std::function<void()> job, int64_t delayMs) {
    const auto delay =
        static_cast<int32_t>(std::clamp<int64_t>(delayMs, 0, std::numeric_limits<int32_t>::max()));
    const void* key = this;
    m_thread->post(
        [key, job = std::move(job)] {
            t_runningQueue = key;
            job();
            t_runningQueue = nullptr;
        },
        delay);
}

bool SerialWorkQueue::isCurrentThread() const {
    return t_runningQueue == this;
}
