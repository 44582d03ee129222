/*
 * Supplies the process-wide real StatusClock: now() reads std::chrono::steady_clock, and waitUntil
 * leaves the waiting to the condition variable's own timed wait with its predicate.
 */
#include "engine/statusclock.h"

namespace {

class SteadyStatusClock final : public StatusClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& done) override {
        return cv.wait_until(lock, deadline, done);
    }
};

}  // namespace

StatusClock& steadyStatusClock() {
    // Never destroyed: a flush thread may outlive static destructors.
    static StatusClock* const clock = new SteadyStatusClock;
    return *clock;
}
