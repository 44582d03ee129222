/*
 * Tests for QueueThread2, which runs posted jobs on one worker thread, ordered by due time and,
 * for equal due times, by posting order. Each post takes a delay in milliseconds measured from the
 * queue's clock. A ManualClock can replace that clock so the tests decide when delayed jobs become
 * due. post returns a Handler; storing true in it cancels a job that has not started yet. A job
 * that throws a std::exception is reported on stderr, and once stop is called the queue runs
 * nothing more.
 */
#include "core/threading/queuethread2.h"
#include "tests/support/eventlog.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// A clock that only moves when the test moves it.
struct ManualClock {
    // The counter is shared so the lambda from clock() and the test see the same value. It is
    // atomic because the worker reads it while the test changes it.
    std::shared_ptr<std::atomic<int64_t>> nowNs = std::make_shared<std::atomic<int64_t>>(0);

    QueueThread2::Clock clock() const {
        // The value is in nanoseconds, as advanceMs's factor of 1,000,000 shows.
        return [now = nowNs] { return now->load(); };
    }
    void advanceMs(int64_t ms) { nowNs->fetch_add(ms * 1000000); }
};

TEST(QueueThread2, RunsJobsByDueTimeNotByPostingOrder) {
    ManualClock clock;
    EventLog log;
    QueueThread2 queue(clock.clock());
    // The jobs are posted in the order 300, 100, 200, which differs from both the due-time order
    // and its reverse.
    for (int delay : {300, 100, 200}) {
        queue.post([&log, delay] { log.add(std::to_string(delay)); }, delay);
    }
    // The clock moves before start, so when the worker first looks, all three jobs are due and
    // only their due times decide the order.
    clock.advanceMs(1000);
    queue.start();
    ASSERT_TRUE(log.waitForCount(3));
    EXPECT_EQ(log.events(), (Events{"100", "200", "300"}));
}

TEST(QueueThread2, JobsDueAtTheSameTimeRunInPostingOrder) {
    // The heap alone is not stable; with many equal due times it would
    // hand them out shuffled.
    ManualClock clock;
    EventLog log;
    Events expected;
    QueueThread2 queue(clock.clock());
    for (int i = 0; i < 64; ++i) {
        // Even-numbered jobs are due at 0 and odd-numbered ones at 10. After advancing by 10 ms
        // every job is due, so the expected order is 0, 2, …, 62 followed by 1, 3, …, 63.
        const int delay = (i % 2 == 0) ? 0 : 10;
        queue.post([&log, i] { log.add(std::to_string(i)); }, delay);
    }
    for (int i = 0; i < 64; i += 2) {
        expected.push_back(std::to_string(i));
    }
    for (int i = 1; i < 64; i += 2) {
        expected.push_back(std::to_string(i));
    }
    clock.advanceMs(10);
    queue.start();
    ASSERT_TRUE(log.waitForCount(64));
    EXPECT_EQ(log.events(), expected);
}

TEST(QueueThread2, ImmediateJobOvertakesAWaitingDelayedJob) {
    ManualClock clock;
    EventLog log;
    QueueThread2 queue(clock.clock());
    queue.start();
    // The manual clock stays at 0, so this job is not due yet and the worker has to let the later
    // immediate job run first.
    queue.post([&] { log.add("delayed"); }, 5000);
    queue.post([&] { log.add("now"); }, 0);
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_EQ(log.events(), Events{"now"});

    // When its time comes the delayed job still runs (the post only wakes
    // the worker, which otherwise sleeps by the real clock).
    clock.advanceMs(5000);
    // Both the delayed job and this one are now due at 5000 ms. The tie is broken by posting
    // order, which is why "delayed" comes before "wake".
    queue.post([&] { log.add("wake"); }, 0);
    ASSERT_TRUE(log.waitForCount(3));
    EXPECT_EQ(log.events(), (Events{"now", "delayed", "wake"}));
}

TEST(QueueThread2, RealClockDelayIsNotCutShort) {
    EventLog log;
    // The default constructor uses the real clock, so this test really waits for 150 ms.
    QueueThread2 queue;
    queue.start();
    const auto posted = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran;
    queue.post(
        [&] {
            ran = std::chrono::steady_clock::now();
            log.add("ran");
        },
        150);
    ASSERT_TRUE(log.waitForCount(1));
    // This only checks that the job did not run early; an upper bound would depend on how busy the
    // machine is.
    EXPECT_GE(ran - posted, 150ms);
}

TEST(QueueThread2, CancelledJobIsDroppedButARunningJobFinishes) {
    EventLog log;
    Gate release;
    Gate started;
    QueueThread2 queue;
    // The Handler's flag is set with store, so a job can be cancelled from any thread after it has
    // been posted.
    QueueThread2::Handler running = queue.post(
        [&] {
            started.open();
            release.wait();
            log.add("running finished");
        },
        0);
    QueueThread2::Handler queued = queue.post([&] { log.add("cancelled ran"); }, 0);
    queue.post([&] { log.add("last"); }, 0);
    queue.start();

    ASSERT_TRUE(started.waitFor(20s));
    // Cancelling the running job does not interrupt it. Cancelling the queued job, which has not
    // started, means it is dropped when its turn comes.
    running->store(true);
    queued->store(true);
    release.open();
    ASSERT_TRUE(log.waitForCount(2));
    queue.stop();
    EXPECT_EQ(log.events(), (Events{"running finished", "last"}));
}

// Posts to the queue from its destructor, as a job's captured state may.
struct PostsWhenDestroyed {
    QueueThread2* queue = nullptr;
    EventLog* log = nullptr;
    ~PostsWhenDestroyed() {
        if (queue != nullptr) {
            queue->post([log = log] { log->add("posted by a dropped job"); }, 0);
        }
    }
};

TEST(QueueThread2, DroppedJobMayPostFromItsCapturesWithoutDeadlock) {
    EventLog log;
    QueueThread2 queue;
    {
        // Once this block ends, the job's lambda holds the only reference, so dropping the
        // cancelled job runs the destructor that posts.
        auto captured = std::make_shared<PostsWhenDestroyed>();
        captured->queue = &queue;
        captured->log = &log;
        QueueThread2::Handler handler = queue.post([captured] { captured->log->add("ran"); }, 0);
        // The job is cancelled before start, so the worker drops it without running it. "ran" must
        // never appear, and the only event is the post made from inside the drop.
        handler->store(true);
    }
    queue.start();
    ASSERT_TRUE(log.waitForCount(1));
    queue.stop();
    EXPECT_EQ(log.events(), (Events{"posted by a dropped job"}));
}

TEST(QueueThread2, ThrowingJobIsReportedOnceAndTheQueueGoesOn) {
    EventLog log;
    QueueThread2 queue;
    testing::internal::CaptureStderr();
    // A job that throws comes before a plain one, to show that the failure does not stop the
    // worker.
    queue.post([] { throw std::runtime_error("disk gone"); }, 0);
    queue.post([&] { log.add("next"); }, 0);
    queue.start();
    // The result is kept until after stop and the end of the stderr capture, so that capture
    // covers the whole run.
    const bool ranNext = log.waitForCount(1);
    queue.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ranNext);
    // An exact comparison: a single report line carrying the exception's text.
    EXPECT_EQ(err, "Task execution failed: disk gone\n");
}

TEST(QueueThread2, JobPostedByAJobRunsAfterIt) {
    EventLog log;
    QueueThread2 queue;
    queue.post(
        [&] {
            // The inner job is posted while the outer one runs, but it only starts after the outer
            // job has returned, so "outer end" is logged first.
            queue.post([&] { log.add("inner"); }, 0);
            log.add("outer end");
        },
        0);
    queue.start();
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(log.events(), (Events{"outer end", "inner"}));
}

TEST(QueueThread2, StopLeavesQueuedJobsUnrunForGood) {
    ManualClock clock;
    EventLog log;
    Gate started;
    Gate release;
    QueueThread2 queue(clock.clock());
    queue.post(
        [&] {
            started.open();
            release.wait();
            log.add("running");
        },
        0);
    // With the manual clock at 0, this job is not due while the first job is blocked.
    queue.post([&] { log.add("queued"); }, 100);
    queue.start();
    ASSERT_TRUE(started.waitFor(20s));

    // stop runs on its own thread because it waits for the running job, and that job is held by
    // the gate until release opens below.
    std::thread stopper([&] { queue.stop(); });
    release.open();
    stopper.join();
    // The running job finished, but the queued job never ran, even though stop was called before
    // it.
    EXPECT_EQ(log.events(), Events{"running"});

    // A stopped queue stays stopped: a new start and later posts run nothing.
    clock.advanceMs(1000);
    // The clock has moved past the queued job's due time, so running it now would show up in the
    // log. It does not.
    queue.start();
    queue.post([&] { log.add("after stop"); }, 0);
    queue.stop();
    EXPECT_EQ(log.events(), Events{"running"});
}

}  // namespace
