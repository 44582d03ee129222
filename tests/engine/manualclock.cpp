#include "tests/engine/manualclock.h"

#include <algorithm>

StatusClock::TimePoint ManualClock::now() const {
    std::lock_guard guard(m_mutex);
    return m_now;
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            TimePoint deadline, const std::function<bool()>& done) {
    // Registered while `lock` is held: advance() takes the caller's mutex
    // before it notifies, so a move between the check and the wait is not lost.
    {
        std::lock_guard guard(m_mutex);
        m_sleepers.push_back(Sleeper{lock.mutex(), &cv, deadline});
    }
    m_sleepersChanged.notify_all();
    cv.wait(lock, [&] { return done() || now() >= deadline; });
    {
        std::lock_guard guard(m_mutex);
        m_sleepers.erase(std::find_if(m_sleepers.begin(), m_sleepers.end(),
                                      [&cv](const Sleeper& s) { return s.cv == &cv; }));
    }
    return done();
}

void ManualClock::advance(std::chrono::milliseconds by) {
    std::vector<Sleeper> sleepers;
    {
        std::lock_guard guard(m_mutex);
        m_now += by;
        sleepers = m_sleepers;
    }
    // Without the clock's lock: a sleeper holds its own mutex while it takes
    // the clock's.
    for (const Sleeper& sleeper : sleepers) {
        std::lock_guard guard(*sleeper.mutex);
        sleeper.cv->notify_all();
    }
}

std::optional<StatusClock::TimePoint> ManualClock::waitForSleeper() const {
    std::unique_lock lock(m_mutex);
    if (!m_sleepersChanged.wait_for(lock, std::chrono::seconds(20),
                                    [this] { return !m_sleepers.empty(); })) {
        return std::nullopt;
    }
    return m_sleepers.front().deadline;
}
