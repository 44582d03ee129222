#include "tests/support/eventlog.h"

// Notified under the lock: a waiter that sees the new event may destroy the
// log at once, which must not happen before this call is done with it.
void EventLog::add(std::string event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    m_cv.notify_all();
}

bool EventLog::waitForCount(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
}

std::vector<std::string> EventLog::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::size_t EventLog::count() const {
    std::lock_guard lock(m_mutex);
    return m_events.size();
}
