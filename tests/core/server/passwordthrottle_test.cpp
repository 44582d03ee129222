#include "core/server/passwordthrottle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = PasswordThrottle::Clock;
using Verdict = PasswordThrottle::Verdict;

const Clock::time_point t0{};
const std::string kRight = "right";

peerlimits::PasswordLockout lockout() {
    peerlimits::PasswordLockout settings;
    settings.freeWrongPasswords = 3;
    settings.firstLockout = 1s;
    settings.maxLockout = 4s;
    settings.memory = 60s;
    settings.maxTrackedAddresses = 2;
    // Out of the way unless a test is about the device's budget.
    settings.deviceWrongPasswords = 1000;
    return settings;
}

// What the throttle answers `address` presenting `pwd` at `now`.
Verdict ask(PasswordThrottle& throttle, const std::string& address, Clock::time_point now,
            const std::string& pwd) {
    return throttle.check(address, now, !pwd.empty(), [&] { return pwd == kRight; });
}

TEST(PasswordThrottle, RefusalGrowsWithEveryWrongPasswordUpToTheCap) {
    PasswordThrottle throttle(lockout());
    const std::string guesser = "192.168.1.66";
    EXPECT_EQ(ask(throttle, guesser, t0, "a"), Verdict::Wrong);
    EXPECT_EQ(ask(throttle, guesser, t0, "b"), Verdict::Wrong);
    // Asking without a password shows whether the address is refused, and counts for nothing.
    EXPECT_EQ(ask(throttle, guesser, t0, ""), Verdict::Wrong) << "two are free";

    struct Step {
        // When the next wrong password comes, relative to t0.
        std::chrono::milliseconds at;
        // How long the address is refused after it.
        std::chrono::milliseconds refused;
    };
    const Step steps[] = {{0s, 1s}, {1s, 2s}, {3s, 4s}, {7s, 4s}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        const Clock::time_point now = t0 + step.at;
        EXPECT_EQ(ask(throttle, guesser, now, "c"), Verdict::Wrong);
        // Refused whatever it presents, so a right guess looks like a wrong one.
        EXPECT_EQ(ask(throttle, guesser, now + step.refused - 1ms, kRight), Verdict::Refused);
        EXPECT_EQ(ask(throttle, guesser, now + step.refused, ""), Verdict::Wrong);
    }
    EXPECT_EQ(ask(throttle, "192.168.1.7", t0 + 7s, "e"), Verdict::Wrong)
        << "other addresses go free";
}

// Behind one address (a NAT) a real peer and a guesser may both ask: the
// real peer's right password must not wipe the guesser's count.
TEST(PasswordThrottle, OnlyTimeForgetsWrongPasswords) {
    PasswordThrottle throttle(lockout());
    const std::string shared = "192.168.1.5";
    EXPECT_EQ(ask(throttle, shared, t0, "a"), Verdict::Wrong);
    EXPECT_EQ(ask(throttle, shared, t0, "b"), Verdict::Wrong);
    EXPECT_EQ(ask(throttle, shared, t0, kRight), Verdict::Right);
    EXPECT_EQ(ask(throttle, shared, t0, "c"), Verdict::Wrong);
    EXPECT_EQ(ask(throttle, shared, t0, kRight), Verdict::Refused)
        << "the third wrong one counts, the right one between changed nothing";

    // Asking without a password is no guess.
    const std::string asking = "192.168.1.6";
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ask(throttle, asking, t0, ""), Verdict::Wrong);
    }
    EXPECT_EQ(ask(throttle, asking, t0, kRight), Verdict::Right);

    const std::string typo = "192.168.1.7";
    EXPECT_EQ(ask(throttle, typo, t0, "a"), Verdict::Wrong);
    EXPECT_EQ(ask(throttle, typo, t0, "b"), Verdict::Wrong);
    EXPECT_EQ(ask(throttle, typo, t0 + 60s, "c"), Verdict::Wrong);
    EXPECT_EQ(ask(throttle, typo, t0 + 60s, kRight), Verdict::Right)
        << "a minute on, the old ones are forgotten";
}

TEST(PasswordThrottle, TheTableForgetsTheOldestAddressWhenFull) {
    PasswordThrottle throttle(lockout());
    for (const char* guess : {"a", "b", "c"}) {
        ask(throttle, "192.168.1.1", t0, guess);
    }
    ask(throttle, "192.168.1.2", t0 + 1ms, "a");
    ASSERT_EQ(ask(throttle, "192.168.1.1", t0 + 2ms, kRight), Verdict::Refused);
    // A third address takes the place of the one heard from longest ago.
    ask(throttle, "192.168.1.3", t0 + 2ms, "a");
    EXPECT_EQ(ask(throttle, "192.168.1.1", t0 + 2ms, kRight), Verdict::Right);
    ask(throttle, "192.168.1.2", t0 + 3ms, "b");
    ask(throttle, "192.168.1.2", t0 + 3ms, "c");
    EXPECT_EQ(ask(throttle, "192.168.1.2", t0 + 3ms, kRight), Verdict::Refused)
        << "the others kept their count";
}

// Many addresses, each within its free guesses, draw on one budget: once it
// is spent every address is refused except those that presented the right
// password lately, and it comes back one guess per interval.
TEST(PasswordThrottle, WrongPasswordsOfAllAddressesShareOneBudget) {
    peerlimits::PasswordLockout settings = lockout();
    settings.maxTrackedAddresses = 100;
    settings.deviceWrongPasswords = 4;
    settings.deviceRefill = 1s;
    settings.trustedFor = 10s;
    PasswordThrottle throttle(settings);
    const std::string known = "10.0.0.200";
    ASSERT_EQ(ask(throttle, known, t0, kRight), Verdict::Right);

    int address = 0;
    const auto next = [&address] { return "10.0.0." + std::to_string(++address); };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ask(throttle, next(), t0, "wrong"), Verdict::Wrong) << i;
    }
    // Spent: a guess from a fresh address is refused, the right password too.
    EXPECT_EQ(ask(throttle, next(), t0, "wrong"), Verdict::Refused);
    EXPECT_EQ(ask(throttle, next(), t0, kRight), Verdict::Refused);
    EXPECT_EQ(ask(throttle, next(), t0 + 999ms, "wrong"), Verdict::Refused);
    // The address that was right lately is served meanwhile; its wrong ones
    // are still checked, and counted against it.
    EXPECT_EQ(ask(throttle, known, t0, kRight), Verdict::Right);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ask(throttle, known, t0, "wrong"), Verdict::Wrong);
    }
    EXPECT_EQ(ask(throttle, known, t0, kRight), Verdict::Refused) << "its own count refuses it";

    // One guess comes back each second, whichever address takes it.
    EXPECT_EQ(ask(throttle, next(), t0 + 1s, "wrong"), Verdict::Wrong);
    EXPECT_EQ(ask(throttle, next(), t0 + 1s, "wrong"), Verdict::Refused);
    EXPECT_EQ(ask(throttle, next(), t0 + 2s, kRight), Verdict::Right);
    EXPECT_EQ(ask(throttle, next(), t0 + 2s, "wrong"), Verdict::Wrong);
    EXPECT_EQ(ask(throttle, next(), t0 + 2s, "wrong"), Verdict::Refused);
    // A long pause brings the whole budget back, no more.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ask(throttle, next(), t0 + 60s, "wrong"), Verdict::Wrong) << i;
    }
    EXPECT_EQ(ask(throttle, next(), t0 + 60s, "wrong"), Verdict::Refused);

    // Trust lapses with time.
    EXPECT_EQ(ask(throttle, "10.0.0.201", t0 + 60s, kRight), Verdict::Refused);
    EXPECT_EQ(ask(throttle, known, t0 + 60s, kRight), Verdict::Refused)
        << "its last right password was a minute ago";
}

}  // namespace
