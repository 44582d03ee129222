#include "ui/models/serialworkqueue.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "bridge/queuethread.h"

namespace {

// The queue whose job runs on this thread, if any.
thread_local const void* t_runningQueue = nullptr;

// The threads of queues let go that have not ended yet.
struct LetGo {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

LetGo& queuesLetGo() {
    // Never destroyed: a thread may end after the static destructors ran.
    static auto* letGo = new LetGo;
    return *letGo;
}

}  // namespace

SerialWorkQueue::SerialWorkQueue() : m_thread(std::make_unique<QueueThread2>()) {
    m_thread->start();
}

SerialWorkQueue::~SerialWorkQueue() {
    // Stopping joins the worker after its running job, which may be a peer
    // request of several seconds; the owner (a model on the main thread, or a
    // job of this very queue) must not wait for that.
    LetGo& letGo = queuesLetGo();
    {
        std::lock_guard lock(letGo.mutex);
        ++letGo.running;
    }
    std::thread([thread = std::move(m_thread), &letGo]() mutable {
        thread.reset();
        std::lock_guard lock(letGo.mutex);
        --letGo.running;
        letGo.ended.notify_all();
    }).detach();
}

bool SerialWorkQueue::waitForQueuesLetGo(std::chrono::milliseconds limit) {
    LetGo& letGo = queuesLetGo();
    std::unique_lock lock(letGo.mutex);
    return letGo.ended.wait_for(lock, limit, [&letGo] { return letGo.running == 0; });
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
