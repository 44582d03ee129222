/*
 * Checks that TaskStatusUpdater gathers the statuses passed to update, keeps only the last status
 * of each file, and hands them to the flush function once per interval, with one call per task key
 * in key order. FlushRecorder turns each flush call into a short text event in an EventLog, so a
 * test can compare the whole sequence. ManualClock lets a test see the time the updater's thread
 * sleeps until and decide when an interval ends. The tests also cover a stop that keeps pending
 * statuses for the next start, ids that are refused, and a flush that throws for one task only.
 */
#include "engine/taskstatusupdater.h"
#include "tests/engine/enginetesting.h"
#include "tests/engine/manualclock.h"
#include "tests/support/finisheswithin.h"

#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records each flush call as one event "<tid>:<fid>=<offset>,...".
struct FlushRecorder {
    EventLog log;

    TaskStatusUpdater::FlushFn fn() {
        return [this](const TaskKey& key, const TaskStatusUpdater::FileStatuses& statuses) {
            // The event starts with the first four characters of the tid, then 's' when isFromMe
            // and 'r' otherwise: a received tid "aaaa…" gives "aaaar:". Each file adds "<four
            // characters>=<offset>,", and the last comma is kept, which the expected strings rely
            // on.
            std::string event = key.tid.substr(0, 4) + (key.isFromMe ? "s" : "r") + ":";
            for (const auto& [fid, status] : statuses) {
                event += fid.substr(0, 4) + "=" + std::to_string(status.offset) + ",";
            }
            log.add(event);
        };
    }
};

// Ids whose first four characters tell them apart in the recorded events.
std::string idStarting(const std::string& prefix) {
    // Overwrites only the first prefix.size() characters of a fresh uuid, so the id keeps the
    // uuid's length and tail while its recorded four characters are known in advance.
    return prefix + platform::newUuid().substr(prefix.size());
}

TEST(TaskStatusUpdater, BatchesPerIntervalKeepingTheLastStatusOfEachFile) {
    const TaskKey first{idStarting("aaaa"), false};
    const TaskKey second{idStarting("bbbb"), true};
    const std::string f1 = idStarting("f111");
    const std::string f2 = idStarting("f222");
    FlushRecorder flushed;
    ManualClock clock;
    TaskStatusUpdater updater(clock);
    const auto started = clock.now();
    // The interval is in milliseconds, as the expected deadline of started + 600ms below shows.
    updater.start(flushed.fn(), 600);

    // All within the first interval: applied together, once, at its end.
    ASSERT_TRUE(updater.update(second, f1, makeStatus(0, 5)));
    ASSERT_TRUE(updater.update(first, f2, makeStatus(0, 10)));
    ASSERT_TRUE(updater.update(first, f1, makeStatus(0, 20)));
    // Replaces the offset 10 given for f2 of the same task, so the batch shows only f222=30.
    ASSERT_TRUE(updater.update(first, f2, makeStatus(1, 30)));
    EXPECT_EQ(clock.waitForSleeper(), started + 600ms);
    EXPECT_EQ(flushed.log.count(), 0u);
    clock.advance(600ms);
    // Two events, because two task keys have statuses: the received "aaaa" key sorts before the
    // sent "bbbb" one.
    ASSERT_TRUE(flushed.log.waitForCount(2));
    // One call per task, in key order, each with its files by id.
    EXPECT_EQ(flushed.log.events(),
              (std::vector<std::string>{"aaaar:f111=20,f222=30,", "bbbbs:f111=5,"}));

    // Right after a batch, the next one waits for a whole interval.
    ASSERT_TRUE(updater.update(first, f1, makeStatus(0, 40)));
    // 1200 = 600 + 600: the deadline counts a whole interval from the flush at 600, not from this
    // update.
    EXPECT_EQ(clock.waitForSleeper(), started + 1200ms);
    EXPECT_EQ(flushed.log.count(), 2u);
    clock.advance(600ms);
    ASSERT_TRUE(flushed.log.waitForCount(3));
    EXPECT_EQ(flushed.log.events().back(), "aaaar:f111=40,");
}

TEST(TaskStatusUpdater, AStatusAfterAnIdlePeriodIsAppliedAtOnce) {
    const TaskKey key{platform::newUuid(), false};
    const std::string fid = platform::newUuid();
    FlushRecorder flushed;
    ManualClock clock;
    TaskStatusUpdater updater(clock);
    updater.start(flushed.fn(), 1500);
    // Idle for longer than the interval.
    clock.advance(1800ms);
    // The clock already stands 300 ms past the first interval's end, so no new interval has to
    // pass before this status is flushed.
    ASSERT_TRUE(updater.update(key, fid, makeStatus(0, 1)));
    // The clock stands still from here: a fresh interval would never end.
    ASSERT_TRUE(flushed.log.waitForCount(1));
}

TEST(TaskStatusUpdater, StopEndsTheWaitAndKeepsPendingStatusesForTheNextStart) {
    const TaskKey key{idStarting("cccc"), false};
    const std::string fid = idStarting("f333");
    FlushRecorder flushed;
    // Held by a shared pointer so that the lambda passed to finishesWithin shares ownership of the
    // updater.
    auto updater = std::make_shared<TaskStatusUpdater>();
    // With a 60000 ms interval nothing would be flushed during the test, so stop has to end the
    // wait itself.
    updater->start(flushed.fn(), 60000);
    ASSERT_TRUE(updater->update(key, fid, makeStatus(0, 7)));
    EXPECT_TRUE(finishesWithin(20s, [updater] { updater->stop(); }));
    EXPECT_EQ(flushed.log.count(), 0u);

    // A restart with a 10 ms interval flushes the status kept from before the stop.
    updater->start(flushed.fn(), 10);
    ASSERT_TRUE(flushed.log.waitForCount(1));
    EXPECT_EQ(flushed.log.events(), std::vector<std::string>{"ccccr:f333=7,"});
    updater->stop();
    // A second stop on an updater that is already stopped must return as well.
    updater->stop();
}

TEST(TaskStatusUpdater, RefusesIdsThatAreNotIds) {
    const std::string good = platform::newUuid();
    FlushRecorder flushed;
    TaskStatusUpdater updater;
    updater.start(flushed.fn(), 10);
    // Each hostile pair must be refused with false. The message names the pair that got through.
    for (const IdPair& ids : hostileIdPairs()) {
        EXPECT_FALSE(updater.update(TaskKey{ids.tid, false}, ids.fid, makeStatus(1, 1)))
            << ids.tid << " " << ids.fid;
    }
    const std::string marker = idStarting("dddd");
    ASSERT_TRUE(updater.update(TaskKey{marker, false}, good, makeStatus(0, 9)));
    ASSERT_TRUE(flushed.log.waitForCount(1));
    // Only the marker's event appears, so no refused status ever reached the flush.
    EXPECT_EQ(flushed.log.events(), std::vector<std::string>{"ddddr:" + good.substr(0, 4) + "=9,"});
}

TEST(TaskStatusUpdater, AFlushThatThrowsDoesNotStopTheOthers) {
    const TaskKey failing{idStarting("aaaa"), false};
    const TaskKey fine{idStarting("bbbb"), false};
    const std::string fid = idStarting("f444");
    FlushRecorder flushed;
    auto record = flushed.fn();
    TaskStatusUpdater updater;
    updater.start(
        [&](const TaskKey& key, const TaskStatusUpdater::FileStatuses& statuses) {
            if (key == failing) {
                throw std::runtime_error("broken task");
            }
            record(key, statuses);
        },
        10);
    ASSERT_TRUE(updater.update(failing, fid, makeStatus(0, 1)));
    ASSERT_TRUE(updater.update(fine, fid, makeStatus(0, 2)));
    // The first batch holds both keys. "aaaa" sorts first and throws, yet "bbbb" is still
    // recorded.
    ASSERT_TRUE(flushed.log.waitForCount(1));
    ASSERT_TRUE(updater.update(fine, fid, makeStatus(0, 3)));
    // A later batch is flushed as well, so the throw did not end the updater's work.
    ASSERT_TRUE(flushed.log.waitForCount(2));
    EXPECT_EQ(flushed.log.events(), (std::vector<std::string>{"bbbbr:f444=2,", "bbbbr:f444=3,"}));
}

}  // namespace
