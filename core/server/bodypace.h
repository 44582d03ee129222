#pragma once

#include <chrono>
#include <cstddef>

// The pace a body must keep: from `start` + `grace` on, `bytesPerSecond` on
// average. The first seconds cost nothing, so a body may start slowly (TCP's
// slow start and its first losses on a slow link, a sender still preparing)
// but not dribble: once behind the pace it is cut off. No pace while
// `bytesPerSecond` is 0.
struct BodyPace {
    using Clock = std::chrono::steady_clock;

    Clock::time_point start;
    std::chrono::milliseconds grace{0};
    size_t bytesPerSecond = 0;

    // The moment a body of which `received` bytes arrived falls behind the
    // pace; Clock::time_point::max() without a pace.
    Clock::time_point behindAt(size_t received) const;
};
