/*
 * Keeps one serial queue per key with a count of its posted jobs; each job's end is posted back to
 * the main thread, which drops the key's lane once its count reaches zero.
 */
#include "ui/models/keyedworkqueues.h"

#include "ui/models/mainthread.h"
#include "ui/models/mydispatchqueue.h"

KeyedWorkQueues::KeyedWorkQueues() : m_lanes(std::make_shared<Lanes>()) {}

// The queues close as they go, so jobs that had not started are skipped.
KeyedWorkQueues::~KeyedWorkQueues() = default;

void KeyedWorkQueues::post(const std::string& key, std::function<void()> job) {
    Lane& lane = (*m_lanes)[key];
    if (!lane.queue) {
        lane.queue = MyDispatchQueue::makeSerial();
    }
    ++lane.unfinished;
    // The weak reference lets jobs outlive the object: once it is gone, their ends find nothing to
    // update.
    const std::weak_ptr<Lanes> lanes = m_lanes;
    lane.queue->asyncAfterMs(0, [lanes, key, job = std::move(job)] {
        job();
        postToMainThread([lanes, key] { jobEnded(lanes, key); });
    });
}

void KeyedWorkQueues::jobEnded(const std::weak_ptr<Lanes>& weakLanes, const std::string& key) {
    const std::shared_ptr<Lanes> lanes = weakLanes.lock();
    if (!lanes) {
        return;
    }
    const auto lane = lanes->find(key);
    // A post made between a job's end and its notice keeps the lane, since the count still
    // includes that newer job.
    if (lane != lanes->end() && --lane->second.unfinished <= 0) {
        lanes->erase(lane);
    }
}

size_t KeyedWorkQueues::busyKeys() const {
    return m_lanes->size();
}
