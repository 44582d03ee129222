#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "bridge/atomicbox.h"
#include "ui/models/workqueue.h"

// A work queue with a closed flag that gates the work posted through it: a
// gated job checks the flag just before it would run and is skipped while
// the wrapper is closed, or once the wrapper is gone. Nothing posted keeps
// the wrapper alive (the gate holds only the flag, weakly; loops hold the
// wrapper weakly), so a model that lets its wrapper go stops its queued work.
//
// Make wrappers with std::make_shared: loopEvery needs to hold the wrapper
// weakly. Every operation may be called from any thread.
class MyDispatchQueue : public std::enable_shared_from_this<MyDispatchQueue> {
public:
    using Block = std::function<void()>;
    // A loop step; returning false ends the loop.
    using LoopBlock = std::function<bool()>;

    // One posted job; cancelling it before it runs drops it.
    class WorkItem {
    public:
        void cancel() { m_cancelled.store(true); }
        bool isCancelled() const { return m_cancelled.load(); }

    private:
        std::atomic<bool> m_cancelled{false};
    };

    // Over the main thread's queue.
    MyDispatchQueue();
    explicit MyDispatchQueue(std::shared_ptr<WorkQueue> queue);
    ~MyDispatchQueue();
    MyDispatchQueue(const MyDispatchQueue&) = delete;
    MyDispatchQueue& operator=(const MyDispatchQueue&) = delete;

    // A wrapper over a new serial queue with a thread of its own.
    static std::shared_ptr<MyDispatchQueue> makeSerial();
    // A wrapper over the main thread's queue.
    static std::shared_ptr<MyDispatchQueue> makeMain();

    // Gated work that runs from now on is skipped.
    void close();
    // Closes, then posts `block` ungated: it runs although the wrapper is
    // closed (unless the queue itself has gone by then).
    void closeThenRun(Block block);
    // Gated work still waiting runs again when its turn comes.
    void reopen();
    bool isClosed() const { return m_closed->load(); }

    // Posts `block`, gated, to run at once (`delayMs` 0 or less) or no
    // earlier than `delayMs` from now.
    std::shared_ptr<WorkItem> asyncAfterMs(int64_t delayMs, Block block);
    // Runs `block` after `firstDelayMs`, then again `intervalMs` after the end
    // of each run that returned true. The loop ends for good when the block
    // returns false, when the wrapper is gone at a step, or when a step falls
    // due while the wrapper is closed (reopening does not restart it).
    void loopEvery(int64_t firstDelayMs, int64_t intervalMs, LoopBlock block);
    // Runs `block` on the queue, ungated, and returns when it has run. Called
    // on the queue's own thread it runs the block directly.
    void syncRun(const Block& block);

    WorkQueue& queue() { return *m_queue; }

private:
    static void loopStep(const std::weak_ptr<MyDispatchQueue>& weakSelf, int64_t intervalMs,
                         const LoopBlock& block);

    const std::shared_ptr<WorkQueue> m_queue;
    const std::shared_ptr<AtomicBool> m_closed = std::make_shared<AtomicBool>(false);
};
