#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>

// The few places for requests with large bodies, taken in turns by address:
// an address holds or waits for one place at a time, and when a place
// frees, the request waiting whose address held one least recently takes
// it. So an address that sends large bodies one after another cannot keep
// the others out: each of them gets the next turn. Safe to use from any
// thread.
class LargeBodyPlaces {
public:
    using Clock = std::chrono::steady_clock;

    explicit LargeBodyPlaces(size_t places);
    LargeBodyPlaces(const LargeBodyPlaces&) = delete;
    LargeBodyPlaces& operator=(const LargeBodyPlaces&) = delete;

    // A place for `address`: at once when one is free and nobody waits,
    // else in its turn. False at once when `address` holds or waits for a
    // place already, or when `until` or `abandoned()` (asked now and then)
    // comes before its turn.
    bool take(const std::string& address, Clock::time_point until,
              const std::function<bool()>& abandoned);
    // Gives back the place `address` took.
    void release(const std::string& address);

    // Requests waiting for a place.
    size_t waiting() const;

private:
    struct Waiter {
        std::string address;
        uint64_t arrival = 0;
        bool granted = false;
    };

    // Hands free places to the waiters in turn; caller holds m_mutex.
    void grant();
    // Lower goes first: addresses that held no place lately, then those
    // that held one longest ago, each in the order they came.
    std::pair<size_t, uint64_t> turnOf(const Waiter& waiter) const;

    const size_t m_places;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_nextArrival = 0;
    // The addresses holding a place: one each, so also the places taken.
    std::set<std::string> m_holders;
    std::list<Waiter> m_waiters;
    // The addresses that gave a place back lately, the latest last.
    std::deque<std::string> m_lastHolders;
};
