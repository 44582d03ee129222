#include "tests/support/gate.h"

// Notified under the lock, so a waiter may destroy the gate once it passed.
void Gate::open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
}

void Gate::wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_open; });
}

bool Gate::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_open; });
}

bool Gate::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}
