#pragma once

#include "core/server/peerlimits.h"
#include "core/store/transfertaskdb.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

// The send tasks that share requests made and that their requesters have
// not begun to pull. Every share request stores a task, so these are
// bounded by requesting address and in all, and removed once they are old.
// When all places are taken, the address holding the most gives up its
// oldest one to an address holding fewer, so a few addresses cannot keep
// others' requests out. A task begun (one of its files read: a notice
// costs a requester nothing) is the requester's like any other and leaves
// this count.
//
// Each such task carries a mark in its folder until it is begun, so that
// the ones an earlier run left are removed at start-up (removeLeftovers).
//
// Safe to use from any thread.
class ShareRequestTasks {
public:
    using Clock = std::chrono::steady_clock;

    explicit ShareRequestTasks(peerlimits::ShareRequestLimits limits = {});

    // Takes a place for the new task `tid` from `address` at `now`: first
    // removes from `store` the tasks past their time and, when every place
    // is taken, the oldest of the address holding the most. False when
    // `address` already holds its share of the places.
    bool reserve(const std::string& tid, const std::string& address, Clock::time_point now,
                 TransferTaskDb& store);
    // The reserved task was stored: it is marked as not begun.
    void stored(const std::string& tid, TransferTaskDb& store);
    // The reserved task could not be stored: its place is free again.
    void release(const std::string& tid);
    // The requester began the task `tid`; nothing for any other task.
    void begun(const std::string& tid, TransferTaskDb& store);

    // Removes from `store` every task marked as made by a share request and
    // never begun.
    static void removeLeftovers(TransferTaskDb& store);

private:
    struct Place {
        std::string address;
        Clock::time_point since;
    };

    // With the lock held: the oldest task of the address holding the most,
    // when that address holds more than `address` does; else empty.
    std::string placeToGiveUp(const std::string& address) const;
    size_t heldBy(const std::string& address) const;

    const peerlimits::ShareRequestLimits m_limits;
    std::mutex m_mutex;
    std::map<std::string, Place> m_places;
};
