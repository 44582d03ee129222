/*
 * Hands out a fixed number of places, at most one per address, under one mutex. take() grants at
 * once when a place is free and nobody queues; otherwise it appends a Waiter and sleeps on the
 * condition variable. release() records the address as a recent holder and calls grant(), which
 * marks the best waiters granted and adds them to the holders, so a sleeping taker only has to see
 * its flag. Each taker erases its own Waiter, granted or not.
 */
#include "core/server/largebodyplaces.h"

#include "core/server/peerlimits.h"

#include <algorithm>

LargeBodyPlaces::LargeBodyPlaces(size_t places) : m_places(places) {}

bool LargeBodyPlaces::take(const std::string& address, Clock::time_point until,
                           const std::function<bool()>& abandoned) {
    std::unique_lock lock(m_mutex);
    // A queued address is refused like a holding one, so no address ever has two entries.
    const bool inLine = std::any_of(m_waiters.begin(), m_waiters.end(), [&](const Waiter& waiter) {
        return waiter.address == address;
    });
    if (m_holders.contains(address) || inLine) {
        return false;
    }
    // Requiring an empty queue keeps a newcomer from going ahead of requests already waiting.
    if (m_holders.size() < m_places && m_waiters.empty()) {
        m_holders.insert(address);
        return true;
    }
    // std::list iterators stay valid while other waiters are inserted or erased, so this entry can
    // be read and erased after the lock was dropped.
    const auto waiter = m_waiters.insert(m_waiters.end(), Waiter{address, m_nextArrival++, false});
    while (!waiter->granted) {
        const auto now = Clock::now();
        if (now >= until) {
            break;
        }
        // Wakes at least every kLargeBodyWaitCheck, so abandoned() is asked even when nothing is
        // released.
        m_changed.wait_until(lock, std::min(until, now + peerlimits::kLargeBodyWaitCheck));
        if (!waiter->granted) {
            // abandoned() runs without the mutex, so a slow callback does not hold up release() or
            // other takers.
            lock.unlock();
            const bool gone = abandoned && abandoned();
            lock.lock();
            if (gone) {
                break;
            }
        }
    }
    // If grant() marked this waiter while the lock was dropped, the result is true even after a
    // deadline or abandonment, and the caller must release the place.
    const bool granted = waiter->granted;
    m_waiters.erase(waiter);
    return granted;
}

void LargeBodyPlaces::release(const std::string& address) {
    std::lock_guard lock(m_mutex);
    // An address holding nothing is ignored: no place frees and no recency is recorded.
    if (m_holders.erase(address) == 0) {
        return;
    }
    // Each address appears once, newest at the back.
    std::erase(m_lastHolders, address);
    m_lastHolders.push_back(address);
    if (m_lastHolders.size() > peerlimits::kLargeBodyHoldersRemembered) {
        m_lastHolders.pop_front();
    }
    grant();
    m_changed.notify_all();
}

size_t LargeBodyPlaces::waiting() const {
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_waiters.begin(), m_waiters.end(),
                                             [](const Waiter& waiter) { return !waiter.granted; }));
}

void LargeBodyPlaces::grant() {
    // Each pass scans for the ungranted waiter with the smallest turnOf() pair, until the places
    // are full or nobody waits ungranted.
    while (m_holders.size() < m_places) {
        auto next = m_waiters.end();
        for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
            if (!it->granted && (next == m_waiters.end() || turnOf(*it) < turnOf(*next))) {
                next = it;
            }
        }
        if (next == m_waiters.end()) {
            return;
        }
        next->granted = true;
        m_holders.insert(next->address);
    }
}

std::pair<size_t, uint64_t> LargeBodyPlaces::turnOf(const Waiter& waiter) const {
    const auto held = std::find(m_lastHolders.begin(), m_lastHolders.end(), waiter.address);
    // Recency is 0 for an address not remembered and index + 1 otherwise; with recent holders [A,
    // B], C ranks (0, arrival), A (1, …), B (2, …). Ties go to the earlier arrival.
    const size_t recency =
        held == m_lastHolders.end() ? 0 : static_cast<size_t>(held - m_lastHolders.begin()) + 1;
    return {recency, waiter.arrival};
}
