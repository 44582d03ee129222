#pragma once

#include "core/server/peerlimits.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

// Slows down password guessing, one address at a time: after a few wrong
// passwords an address is refused for a while, longer after each further
// wrong one, whatever it presents meanwhile, so it cannot tell a right guess
// from a wrong one. Other addresses are not touched, and an address that
// presents the right password before it is refused starts afresh.
//
// Safe to use from any thread.
class PasswordThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit PasswordThrottle(peerlimits::PasswordLockout lockout = {});

    // Whether `address` is refused at `now`.
    bool isLockedOut(const std::string& address, Clock::time_point now) const;
    // `address` presented a wrong password at `now`.
    void recordWrong(const std::string& address, Clock::time_point now);
    // `address` presented the right one: its wrong ones are forgotten.
    void recordRight(const std::string& address);

private:
    struct Record {
        int wrong = 0;
        Clock::time_point lastWrong;
        Clock::time_point lockedUntil;
    };

    std::chrono::milliseconds lockoutAfter(int wrong) const;
    // Frees a place in a full table: forgotten records first, else the oldest.
    void makeRoom(Clock::time_point now);

    const peerlimits::PasswordLockout m_lockout;
    mutable std::mutex m_mutex;
    std::map<std::string, Record> m_records;
};
