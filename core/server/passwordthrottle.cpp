#include "core/server/passwordthrottle.h"

#include <algorithm>
#include <limits>

PasswordThrottle::PasswordThrottle(peerlimits::PasswordLockout lockout) : m_lockout(lockout) {}

bool PasswordThrottle::isLockedOut(const std::string& address, Clock::time_point now) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_records.find(address);
    return found != m_records.end() && now < found->second.lockedUntil;
}

void PasswordThrottle::recordWrong(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto found = m_records.find(address);
    if (found != m_records.end() && now - found->second.lastWrong >= m_lockout.memory) {
        m_records.erase(found);
        found = m_records.end();
    }
    if (found == m_records.end()) {
        if (m_records.size() >= m_lockout.maxTrackedAddresses) {
            makeRoom(now);
        }
        found = m_records.emplace(address, Record{}).first;
    }
    Record& record = found->second;
    if (record.wrong < std::numeric_limits<int>::max()) {
        ++record.wrong;
    }
    record.lastWrong = now;
    if (record.wrong >= m_lockout.freeWrongPasswords) {
        record.lockedUntil = now + lockoutAfter(record.wrong);
    }
}

void PasswordThrottle::recordRight(const std::string& address) {
    std::lock_guard lock(m_mutex);
    m_records.erase(address);
}

std::chrono::milliseconds PasswordThrottle::lockoutAfter(int wrong) const {
    // Doubles with every wrong password past the free ones, up to the cap.
    std::chrono::milliseconds lockout = m_lockout.firstLockout;
    for (int i = m_lockout.freeWrongPasswords; i < wrong && lockout < m_lockout.maxLockout; ++i) {
        lockout *= 2;
    }
    return std::min(lockout, m_lockout.maxLockout);
}

void PasswordThrottle::makeRoom(Clock::time_point now) {
    std::erase_if(m_records, [this, now](const auto& entry) {
        return now - entry.second.lastWrong >= m_lockout.memory && now >= entry.second.lockedUntil;
    });
    if (m_records.size() < m_lockout.maxTrackedAddresses || m_records.empty()) {
        return;
    }
    const auto oldest = std::min_element(
        m_records.begin(), m_records.end(),
        [](const auto& a, const auto& b) { return a.second.lastWrong < b.second.lastWrong; });
    m_records.erase(oldest);
}
