#include "core/server/bodypace.h"

BodyPace::Clock::time_point BodyPace::behindAt(size_t received) const {
    if (bytesPerSecond == 0) {
        return Clock::time_point::max();
    }
    // The bytes received keep to the pace for this long after the grace
    // (whole seconds apart, so no count of bytes overflows).
    const std::chrono::microseconds covered(
        std::chrono::seconds(received / bytesPerSecond) +
        std::chrono::microseconds(received % bytesPerSecond * 1'000'000 / bytesPerSecond));
    return start + grace + covered;
}
