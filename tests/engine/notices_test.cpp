#include "engine/engineglobals.h"
#include "engine/tasktable.h"
#include "tests/engine/enginetesting.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Notices = std::vector<std::string>;
using NoticeDeliveryTest = EngineTest;

TEST_F(NoticeDeliveryTest, DeliveredInOrderOnTheQueueThreadAfterThePostingJobWithoutTheTaskLock) {
    taskQueue().start();
    NoticeRecorder recorder;
    struct Seen {
        std::thread::id thread;
        bool postingJobEnded = false;
        bool taskLockFree = false;
    };
    std::vector<Seen> seen;  // written only on the queue thread until the drain
    std::atomic<bool> postingJobEnded{false};
    std::thread::id queueThread;
    auto token = CallBackHandler::newToken();
    uiCallbacks().add(token, [&](UIUpdate) {
        Seen s{std::this_thread::get_id(), postingJobEnded.load(), false};
        // The interface reads rows from inside its callback; that takes the lock.
        s.taskLockFree = TaskLock::isFree();
        seen.push_back(s);
    });

    taskQueue().post(
        [&] {
            queueThread = std::this_thread::get_id();
            TaskLock lock;
            postUIUpdate(lock, UIUpdate::reloadAll());
            postUIUpdates(lock, {UIUpdate::taskRowChanged(3), UIUpdate::allFileRowsChanged(3, 7)});
            postUIUpdate(lock, UIUpdate::taskRowRemoved(1));
            postUIUpdate(lock, UIUpdate::fileRowChanged(0, 2));
            postingJobEnded = true;
        },
        0);
    ASSERT_TRUE(recorder.waitForCount(5));
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(recorder.notices(),
              (Notices{"{1,0,0,0}", "{2,-1,3,1}", "{2,3,0,7}", "{3,-1,1,1}", "{2,0,2,1}"}));
    ASSERT_EQ(seen.size(), 5u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.thread, queueThread);
        EXPECT_TRUE(s.postingJobEnded);
        EXPECT_TRUE(s.taskLockFree);
    }
}

TEST_F(NoticeDeliveryTest, AnOwnerGoneBeforeOrDuringADeliveryIsNeverCalled) {
    taskQueue().start();
    // Holds the queue so that the notice waits while an owner goes away.
    Gate held;
    taskQueue().post([&] { held.wait(); }, 0);

    // Entries are called in the order they were added: the dropper's owner
    // goes away during the delivery, before its turn comes.
    NoticeRecorder* goneDuringDelivery = nullptr;
    auto dropperToken = CallBackHandler::newToken();
    uiCallbacks().add(dropperToken, [&](UIUpdate) { goneDuringDelivery->unregister(); });
    NoticeRecorder goneDuring;
    goneDuringDelivery = &goneDuring;
    NoticeRecorder goneBefore;
    NoticeRecorder stays;
    {
        TaskLock lock;
        postUIUpdate(lock, UIUpdate::taskRowChanged(0));
        postUIUpdate(lock, UIUpdate::taskRowChanged(1));
    }
    goneBefore.unregister();
    held.open();

    ASSERT_TRUE(stays.waitForCount(2));
    ASSERT_TRUE(drainTaskQueue());
    EXPECT_EQ(goneBefore.notices(), Notices{});
    EXPECT_EQ(goneDuring.notices(), Notices{});
    EXPECT_EQ(stays.notices(), (Notices{"{2,-1,0,1}", "{2,-1,1,1}"}));
}

}  // namespace
