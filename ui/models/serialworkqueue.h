#pragma once

#include <chrono>
#include <memory>

#include "ui/models/workqueue.h"

class QueueThread2;

// A work queue with a thread of its own, for the models' blocking peer
// requests. Letting it go never waits: a job still running (a request can
// take seconds) ends on its own and the thread is joined elsewhere; jobs that
// had not started by then are dropped.
class SerialWorkQueue : public WorkQueue {
public:
    SerialWorkQueue();
    ~SerialWorkQueue() override;
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    void post(std::function<void()> job, int64_t delayMs) override;
    bool isCurrentThread() const override;

    // For the end of the process: waits until the thread of every queue let
    // go so far has ended, at most `limit`; false when one still runs. A
    // thread that outlives main() would meet libraries being torn down.
    static bool waitForQueuesLetGo(std::chrono::milliseconds limit);

private:
    std::unique_ptr<QueueThread2> m_thread;
};
