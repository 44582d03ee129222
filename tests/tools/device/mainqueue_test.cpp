#include "tests/tools/device/mainqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Engine notices that never pause keep a job waiting at every moment: a turn
// of the device's loop must still end at its time, so that the loop sees its
// signals, and the jobs it leaves run at the next turn.
TEST(MainQueueTest, ATurnEndsAtItsTimeWhileJobsKeepComingAndLosesNone) {
    using Turn = std::function<void(MainQueue&)>;
    const std::vector<std::pair<const char*, Turn>> turns = {
        {"runFor", [](MainQueue& queue) { queue.runFor(0ms); }},
        {"runUntil",
         [](MainQueue& queue) {
             EXPECT_FALSE(queue.runUntil(std::chrono::steady_clock::now(), [] { return false; }));
         }},
    };
    for (const auto& [name, turn] : turns) {
        SCOPED_TRACE(name);
        MainQueue queue;
        constexpr int kJobs = 1000;
        int ran = 0;
        std::function<void()> job = [&] {
            if (++ran < kJobs) {
                queue.post(job);
            }
        };
        queue.post(job);

        turn(queue);
        EXPECT_EQ(ran, 1);
        turn(queue);
        EXPECT_EQ(ran, 2);
    }
}

}  // namespace
