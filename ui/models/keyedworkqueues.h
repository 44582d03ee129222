#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

class MyDispatchQueue;

// Work queues by key, for peer requests that belong to one thing (the
// answers to one offer): jobs posted under one key run one at a time, in
// posting order, on a thread of that key; jobs of different keys run side by
// side, so a slow or silent peer holds up only the work of its own key. A
// key's queue, and its thread, goes once its jobs have run.
//
// Main thread only; jobs run on their key's thread. Letting the object go
// never waits: jobs not yet started are skipped, running ones end on their own.
class KeyedWorkQueues {
public:
    KeyedWorkQueues();
    ~KeyedWorkQueues();
    KeyedWorkQueues(const KeyedWorkQueues&) = delete;
    KeyedWorkQueues& operator=(const KeyedWorkQueues&) = delete;

    void post(const std::string& key, std::function<void()> job);
    // Keys with jobs that have not finished (or whose end has not yet reached
    // the main thread).
    size_t busyKeys() const;

private:
    struct Lane {
        std::shared_ptr<MyDispatchQueue> queue;
        int unfinished = 0;
    };
    using Lanes = std::map<std::string, Lane>;

    static void jobEnded(const std::weak_ptr<Lanes>& lanes, const std::string& key);

    const std::shared_ptr<Lanes> m_lanes;
};
