#include "core/server/passwordthrottle.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = PasswordThrottle::Clock;

peerlimits::PasswordLockout lockout() {
    peerlimits::PasswordLockout settings;
    settings.freeWrongPasswords = 3;
    settings.firstLockout = 1s;
    settings.maxLockout = 4s;
    settings.memory = 60s;
    settings.maxTrackedAddresses = 2;
    return settings;
}

TEST(PasswordThrottle, RefusalGrowsWithEveryWrongPasswordUpToTheCap) {
    PasswordThrottle throttle(lockout());
    const Clock::time_point t0{};
    const std::string guesser = "192.168.1.66";
    throttle.recordWrong(guesser, t0);
    throttle.recordWrong(guesser, t0);
    EXPECT_FALSE(throttle.isLockedOut(guesser, t0)) << "two are free";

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
        throttle.recordWrong(guesser, now);
        EXPECT_TRUE(throttle.isLockedOut(guesser, now + step.refused - 1ms));
        EXPECT_FALSE(throttle.isLockedOut(guesser, now + step.refused));
    }
    EXPECT_FALSE(throttle.isLockedOut("192.168.1.7", t0 + 7s)) << "other addresses go free";
}

TEST(PasswordThrottle, TheRightPasswordOrTimeForgetsWrongOnes) {
    PasswordThrottle throttle(lockout());
    const Clock::time_point t0{};
    const std::string typo = "192.168.1.5";
    throttle.recordWrong(typo, t0);
    throttle.recordWrong(typo, t0);
    throttle.recordRight(typo);
    throttle.recordWrong(typo, t0);
    EXPECT_FALSE(throttle.isLockedOut(typo, t0)) << "counted afresh after the right one";

    throttle.recordWrong(typo, t0);
    throttle.recordWrong(typo, t0 + 60s);
    EXPECT_FALSE(throttle.isLockedOut(typo, t0 + 60s)) << "a minute on, the old ones are forgotten";
}

TEST(PasswordThrottle, TheTableForgetsTheOldestAddressWhenFull) {
    PasswordThrottle throttle(lockout());
    const Clock::time_point t0{};
    for (int i = 0; i < 3; ++i) {
        throttle.recordWrong("192.168.1.1", t0);
    }
    throttle.recordWrong("192.168.1.2", t0 + 1ms);
    ASSERT_TRUE(throttle.isLockedOut("192.168.1.1", t0 + 2ms));
    // A third address takes the place of the one heard from longest ago.
    throttle.recordWrong("192.168.1.3", t0 + 2ms);
    EXPECT_FALSE(throttle.isLockedOut("192.168.1.1", t0 + 2ms));
    for (int i = 0; i < 2; ++i) {
        throttle.recordWrong("192.168.1.2", t0 + 3ms);
    }
    EXPECT_TRUE(throttle.isLockedOut("192.168.1.2", t0 + 3ms)) << "the others kept their count";
}

}  // namespace
