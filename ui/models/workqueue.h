#pragma once

#include <cstdint>
#include <functional>

// A queue that runs jobs one at a time on one thread, each no earlier than
// its delay after posting; jobs due at the same time run in posting order.
// Any thread may post.
class WorkQueue {
public:
    virtual ~WorkQueue() = default;

    // `delayMs` of 0 or less runs the job as soon as its turn comes.
    virtual void post(std::function<void()> job, int64_t delayMs) = 0;
    // Whether the calling thread is the one the jobs run on.
    virtual bool isCurrentThread() const = 0;
};
