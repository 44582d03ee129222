/*
 * Rules on each presented password under one mutex. check() first refuses a locked-out address,
 * and any untrusted address while the device budget is spent; only then is matches() asked. A
 * match stamps the address in the trusted table; a counted wrong guess charges the device budget
 * and the address's record, whose lockout grows with its count. Both tables are bounded: a full
 * record table is trimmed by makeRoom(), a full trusted table loses its stalest entry.
 */
#include "core/server/passwordthrottle.h"

#include <algorithm>
#include <limits>

PasswordThrottle::PasswordThrottle(peerlimits::PasswordLockout lockout) : m_lockout(lockout) {}

PasswordThrottle::Verdict PasswordThrottle::check(const std::string& address, Clock::time_point now,
                                                  bool isGuess,
                                                  const std::function<bool()>& matches) {
    std::lock_guard lock(m_mutex);
    // Trust is asked only when the device budget is spent; an address's own lockout is checked
    // first and is not lifted by trust.
    if (isLockedOut(address, now) || (deviceBudgetSpent(now) && !isTrusted(address, now))) {
        return Verdict::Refused;
    }
    if (matches()) {
        recordRight(address, now);
        return Verdict::Right;
    }
    if (isGuess) {
        recordWrong(address, now);
    }
    return Verdict::Wrong;
}

bool PasswordThrottle::isLockedOut(const std::string& address, Clock::time_point now) const {
    const auto found = m_records.find(address);
    return found != m_records.end() && now < found->second.lockedUntil;
}

bool PasswordThrottle::isTrusted(const std::string& address, Clock::time_point now) const {
    const auto found = m_trusted.find(address);
    return found != m_trusted.end() && now - found->second < m_lockout.trustedFor;
}

// With an interval of 1 s and a budget of 5, five wrong passwords at one instant put
// m_budgetBackAt at now + 5 s: 5 + 1 > 5, so spent. One second later 4 + 1 is not above 5, so one
// more is allowed.
bool PasswordThrottle::deviceBudgetSpent(Clock::time_point now) const {
    // One more wrong password would move the time past a full budget's span.
    return m_budgetBackAt + m_lockout.deviceRefill - now >
           m_lockout.deviceRefill * m_lockout.deviceWrongPasswords;
}

void PasswordThrottle::recordWrong(const std::string& address, Clock::time_point now) {
    const Clock::time_point cap = now + m_lockout.deviceRefill * m_lockout.deviceWrongPasswords;
    // Counting from now when the budget was back in the past keeps idle time from banking more
    // than a full budget; the cap stops it running further ahead than one.
    m_budgetBackAt = std::min(std::max(m_budgetBackAt, now) + m_lockout.deviceRefill, cap);

    auto found = m_records.find(address);
    // A record with no wrong password within m_lockout.memory is dropped, so its count starts
    // again from one.
    if (found != m_records.end() && now - found->second.lastWrong >= m_lockout.memory) {
        m_records.erase(found);
        found = m_records.end();
    }
    if (found == m_records.end()) {
        // makeRoom() runs only when a new address would enter a full table.
        if (m_records.size() >= m_lockout.maxTrackedAddresses) {
            makeRoom(now);
        }
        found = m_records.emplace(address, Record{}).first;
    }
    Record& record = found->second;
    // Saturates instead of overflowing.
    if (record.wrong < std::numeric_limits<int>::max()) {
        ++record.wrong;
    }
    record.lastWrong = now;
    // Every wrong password from this count on restarts the lockout from now; with
    // freeWrongPasswords 3, the third locks for firstLockout, the fourth for twice that.
    if (record.wrong >= m_lockout.freeWrongPasswords) {
        record.lockedUntil = now + lockoutAfter(record.wrong);
    }
}

void PasswordThrottle::recordRight(const std::string& address, Clock::time_point now) {
    auto found = m_trusted.find(address);
    // Eviction happens only for a new address; a known one just has its time updated.
    if (found == m_trusted.end() && m_trusted.size() >= m_lockout.maxTrustedAddresses &&
        !m_trusted.empty()) {
        // Only holders of the password get here: the one heard from longest
        // ago gives up its place.
        m_trusted.erase(
            std::min_element(m_trusted.begin(), m_trusted.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    m_trusted[address] = now;
}

std::chrono::milliseconds PasswordThrottle::lockoutAfter(int wrong) const {
    // Doubles with every wrong password past the free ones, up to the cap.
    std::chrono::milliseconds lockout = m_lockout.firstLockout;
    // Stopping once the cap is reached bounds the doublings, so a huge count cannot overflow the
    // duration; the min trims the last overshoot.
    for (int i = m_lockout.freeWrongPasswords; i < wrong && lockout < m_lockout.maxLockout; ++i) {
        lockout *= 2;
    }
    return std::min(lockout, m_lockout.maxLockout);
}

void PasswordThrottle::makeRoom(Clock::time_point now) {
    // Only records both forgotten and no longer locked go here; an old record still locking its
    // address stays.
    std::erase_if(m_records, [this, now](const auto& entry) {
        return now - entry.second.lastWrong >= m_lockout.memory && now >= entry.second.lockedUntil;
    });
    // Only when the table is still full does the record with the oldest wrong password go, even if
    // it is still locked.
    if (m_records.size() < m_lockout.maxTrackedAddresses || m_records.empty()) {
        return;
    }
    const auto oldest = std::min_element(
        m_records.begin(), m_records.end(),
        [](const auto& a, const auto& b) { return a.second.lastWrong < b.second.lastWrong; });
    m_records.erase(oldest);
}
