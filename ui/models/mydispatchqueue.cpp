/*
 * Wraps a WorkQueue with a shared closed flag. A gated post checks that flag and its own WorkItem
 * when its turn comes. A loop reschedules itself through a static step that holds the wrapper only
 * weakly. syncRun blocks the caller on a promise until the queue has run the block. The default
 * wrapper sits on MainWorkQueue, while makeSerial builds one over a SerialWorkQueue.
 */
#include "ui/models/mydispatchqueue.h"

#include <exception>
#include <future>

#include "ui/models/mainworkqueue.h"
#include "ui/models/serialworkqueue.h"

MyDispatchQueue::MyDispatchQueue() : MyDispatchQueue(std::make_shared<MainWorkQueue>()) {}

MyDispatchQueue::MyDispatchQueue(std::shared_ptr<WorkQueue> queue) : m_queue(std::move(queue)) {}

MyDispatchQueue::~MyDispatchQueue() {
    // Work that still holds the flag weakly may be about to check it.
    m_closed->store(true);
}

std::shared_ptr<MyDispatchQueue> MyDispatchQueue::makeSerial() {
    return std::make_shared<MyDispatchQueue>(std::make_shared<SerialWorkQueue>());
}

std::shared_ptr<MyDispatchQueue> MyDispatchQueue::makeMain() {
    return std::make_shared<MyDispatchQueue>();
}

void MyDispatchQueue::close() {
    m_closed->store(true);
}

void MyDispatchQueue::closeThenRun(Block block) {
    m_closed->store(true);
    m_queue->post(std::move(block), 0);
}

void MyDispatchQueue::reopen() {
    m_closed->store(false);
}

std::shared_ptr<MyDispatchQueue::WorkItem> MyDispatchQueue::asyncAfterMs(int64_t delayMs,
                                                                         Block block) {
    auto item = std::make_shared<WorkItem>();
    // The flag is captured weakly, so once the wrapper and its flag are gone, lock() gives null
    // and the job returns without running.
    std::weak_ptr<AtomicBool> closed = m_closed;
    m_queue->post(
        [closed, item, block = std::move(block)] {
            const std::shared_ptr<AtomicBool> flag = closed.lock();
            if (!flag || flag->load() || item->isCancelled()) {
                return;
            }
            block();
        },
        delayMs);
    return item;
}

void MyDispatchQueue::loopEvery(int64_t firstDelayMs, int64_t intervalMs, LoopBlock block) {
    std::weak_ptr<MyDispatchQueue> weakSelf = weak_from_this();
    asyncAfterMs(firstDelayMs, [weakSelf, intervalMs, block = std::move(block)] {
        loopStep(weakSelf, intervalMs, block);
    });
}

void MyDispatchQueue::loopStep(const std::weak_ptr<MyDispatchQueue>& weakSelf, int64_t intervalMs,
                               const LoopBlock& block) {
    // A wrapper that is already gone ends the loop before the block can run again.
    if (weakSelf.expired()) {
        return;
    }
    // A false result ends the loop simply by not scheduling the next step. The interval is counted
    // from this point, after the block has finished.
    if (!block()) {
        return;
    }
    // Taken only now: a step must not keep the wrapper alive while its block runs.
    if (const std::shared_ptr<MyDispatchQueue> self = weakSelf.lock()) {
        self->asyncAfterMs(
            intervalMs, [weakSelf, intervalMs, block] { loopStep(weakSelf, intervalMs, block); });
    }
}

void MyDispatchQueue::syncRun(const Block& block) {
    if (m_queue->isCurrentThread()) {
        block();
        return;
    }
    // The job captures block and done by reference. This holds because finished.get() below keeps
    // this frame alive until the job has set a value or an exception.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    m_queue->post(
        [&block, &done] {
            try {
                block();
            } catch (...) {
                // The caller waits for this job: it gets the failure instead.
                done.set_exception(std::current_exception());
                return;
            }
            done.set_value();
        },
        0);
    finished.get();
}
