#pragma once

#include "core/server/peerlimits.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// Slows down password guessing. An address may present a few wrong
// passwords, then it is refused for a while, longer after each further wrong
// one. Wrong passwords from all addresses together also draw on one budget
// of the device that comes back at a steady rate: while it is spent, every
// address that has not presented the right password lately is refused, so
// thousands of addresses guess no faster than a few a second. Refused means
// refused whatever is presented, so a guess made meanwhile tells nothing.
//
// The right password makes its address trusted for a while: it is served
// while the device's budget is spent, so the devices in use keep working
// during an attack. It forgets no wrong password, though: behind one address
// (a NAT) another client may be guessing, and that client's count must stand
// (a trusted address is still refused by its own count). Only time forgets
// wrong passwords.
//
// Safe to use from any thread.
class PasswordThrottle {
public:
    using Clock = std::chrono::steady_clock;

    enum class Verdict { Right, Wrong, Refused };

    explicit PasswordThrottle(peerlimits::PasswordLockout lockout = {});

    // The check of one password that `address` presents at `now`: Refused,
    // without calling `matches`, while the address or the device refuses
    // it; otherwise what `matches` says. A mismatch counts as a wrong
    // password only when `isGuess` (no password at all is no guess: peers
    // ask that way to learn whether one is needed). Checks are made one at a
    // time, so the budget holds however many arrive together.
    Verdict check(const std::string& address, Clock::time_point now, bool isGuess,
                  const std::function<bool()>& matches);

private:
    struct Record {
        int wrong = 0;
        Clock::time_point lastWrong;
        Clock::time_point lockedUntil;
    };

    bool isLockedOut(const std::string& address, Clock::time_point now) const;
    bool isTrusted(const std::string& address, Clock::time_point now) const;
    bool deviceBudgetSpent(Clock::time_point now) const;
    void recordWrong(const std::string& address, Clock::time_point now);
    void recordRight(const std::string& address, Clock::time_point now);
    std::chrono::milliseconds lockoutAfter(int wrong) const;
    // Frees a place in a full table: forgotten records first, else the oldest.
    void makeRoom(Clock::time_point now);

    const peerlimits::PasswordLockout m_lockout;
    std::mutex m_mutex;
    std::map<std::string, Record> m_records;
    // When each trusted address last presented the right password.
    std::map<std::string, Clock::time_point> m_trusted;
    // The device's budget as the time at which all of it is back: each wrong
    // password moves it one interval later, no further than a full budget.
    Clock::time_point m_budgetBackAt;
};
