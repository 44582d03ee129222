/*
 * Qt Test cases check MyDispatchQueue, which puts delayed, cancellable, closable and looping work
 * on a WorkQueue, and SerialWorkQueue's wait for queues that have been let go. Many tests block a
 * SerialWorkQueue behind a Gate through HeldQueue. They then post work through a wrapper and
 * change its state by closing, reopening, cancelling or destroying it. Finally they open the gate,
 * drain the queue and compare the EventLog with what should have run. Draining posts a job that
 * opens a Gate and waits on it, which assumes jobs run in order of when they fall due. Main-queue
 * tests only make progress while QTRY_ macros or qWait turn the event loop.
 */
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/eventlog.h"
#include "tests/support/gate.h"
#include "ui/models/mydispatchqueue.h"
#include "ui/models/serialworkqueue.h"

using namespace std::chrono_literals;

namespace {

// A serial queue shared by the test and the wrapper under test, so work can be
// held up behind a gate and the queue drained after the wrapper has gone.
struct HeldQueue {
    // Shared so the wrapper can hold the same queue and the test can still drain it after the
    // wrapper is destroyed.
    std::shared_ptr<SerialWorkQueue> queue = std::make_shared<SerialWorkQueue>();
    Gate gate;

    HeldQueue() {
        // This first job parks the queue's thread on the gate, so everything posted later waits
        // until the gate opens. It captures this, which is why the destructor must see it finish.
        queue->post([this] { gate.wait(); }, 0);
    }
    // The held job must be over before the gate goes.
    ~HeldQueue() {
        // Opening the gate and then waiting for a marker job ensures the held job, which touches
        // gate, is done before the members are destroyed. The wait's result is ignored here.
        gate.open();
        Gate drained;
        queue->post([&drained] { drained.open(); }, 0);
        drained.waitFor(20s);
    }

    // Lets the held-up work go and returns once everything posted so far ran.
    void releaseAndDrain() {
        gate.open();
        Gate drained;
        queue->post([&drained] { drained.open(); }, 0);
        // A QVERIFY failure returns only from this helper: the test is marked failed, but the
        // caller goes on.
        QVERIFY(drained.waitFor(20s));
    }
};

// Returns once every job due within `delayMs` from now has run on `queue`.
void drainAfter(WorkQueue& queue, int delayMs) {
    Gate drained;
    // The marker is posted with the given delay, so it comes after any job due earlier. For
    // example, drainAfter(q, 20) outlasts a job posted with 5 ms.
    queue.post([&drained] { drained.open(); }, delayMs);
    QVERIFY(drained.waitFor(20s));
}

}  // namespace

class MyDispatchQueueTest : public QObject {
    Q_OBJECT

private slots:
    // The negative row checks that a delay below zero behaves like zero.
    void delaysAreWaitedAtLeast_data() {
        QTest::addColumn<qint64>("delayMs");
        QTest::newRow("negative") << qint64(-5);
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("one") << qint64(1);
        QTest::newRow("thirty") << qint64(30);
    }

    void delaysAreWaitedAtLeast() {
        QFETCH(qint64, delayMs);
        const std::shared_ptr<MyDispatchQueue> queue = MyDispatchQueue::makeSerial();
        Gate ran;
        std::chrono::steady_clock::time_point ranAt;
        const auto postedAt = std::chrono::steady_clock::now();
        const auto item = queue->asyncAfterMs(delayMs, [&] {
            ranAt = std::chrono::steady_clock::now();
            ran.open();
        });
        QVERIFY(item);
        QVERIFY(ran.waitFor(20s));
        // The delay is clamped at zero. A delay of -5 only needs the run to come at or after
        // posting, while 30 needs at least 30 ms to have passed.
        QVERIFY(ranAt - postedAt >= std::chrono::milliseconds(std::max<qint64>(delayMs, 0)));
    }

    void workPostedWhileClosedIsSkippedUnlessReopenedInTime() {
        // Each pass builds a fresh held queue and wrapper, so the two cases do not affect each
        // other.
        for (const bool reopenInTime : {false, true}) {
            HeldQueue held;
            auto wrapper = std::make_shared<MyDispatchQueue>(held.queue);
            EventLog log;
            // This job is already queued behind the held job before close(). With no reopen it is
            // skipped as well, so closing affects work already waiting.
            wrapper->asyncAfterMs(0, [&log] { log.add("waiting"); });
            wrapper->close();
            // Posting while closed still hands back a work item.
            QVERIFY(wrapper->asyncAfterMs(0, [&log] { log.add("posted closed"); }));
            if (reopenInTime) {
                wrapper->reopen();
            }
            held.releaseAndDrain();
            const std::vector<std::string> expected =
                reopenInTime ? std::vector<std::string>{"waiting", "posted closed"}
                             : std::vector<std::string>{};
            QCOMPARE(log.events(), expected);
        }
    }

    void closeThenRunRunsOnlyItsOwnBlock() {
        HeldQueue held;
        auto wrapper = std::make_shared<MyDispatchQueue>(held.queue);
        EventLog log;
        wrapper->asyncAfterMs(0, [&log] { log.add("gated"); });
        // The earlier gated job is dropped, only this block runs, and the wrapper is left closed
        // afterwards.
        wrapper->closeThenRun([&log] { log.add("last"); });
        held.releaseAndDrain();
        QCOMPARE(log.events(), std::vector<std::string>{"last"});
        QVERIFY(wrapper->isClosed());
    }

    void syncRunIgnoresTheGateAndNests() {
        const std::shared_ptr<MyDispatchQueue> queue = MyDispatchQueue::makeSerial();
        // Closing does not stop syncRun.
        queue->close();
        std::vector<std::string> order;
        queue->syncRun([&] {
            order.push_back("outer");
            // From the queue's own thread it must not wait for itself.
            queue->syncRun([&] { order.push_back("inner"); });
        });
        QCOMPARE(order, (std::vector<std::string>{"outer", "inner"}));
    }

    void syncRunHandsBackAFailure() {
        const std::shared_ptr<MyDispatchQueue> queue = MyDispatchQueue::makeSerial();
        // The exception thrown inside the block reaches the caller of syncRun.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 queue->syncRun([] { throw std::runtime_error("no"); }));
        // The queue goes on.
        bool ran = false;
        queue->syncRun([&ran] { ran = true; });
        QVERIFY(ran);
    }

    void cancelledWorkItemDoesNotRun() {
        HeldQueue held;
        auto wrapper = std::make_shared<MyDispatchQueue>(held.queue);
        EventLog log;
        // Cancelling through the returned item before the queue reaches it stops only that job.
        wrapper->asyncAfterMs(0, [&log] { log.add("cancelled"); })->cancel();
        wrapper->asyncAfterMs(0, [&log] { log.add("kept"); });
        held.releaseAndDrain();
        QCOMPARE(log.events(), std::vector<std::string>{"kept"});
    }

    void releasedWrapperRunsNoneOfItsWaitingWork() {
        HeldQueue held;
        EventLog log;
        {
            // The wrapper is destroyed at the end of this scope while both jobs are still waiting
            // behind the gate.
            auto wrapper = std::make_shared<MyDispatchQueue>(held.queue);
            wrapper->asyncAfterMs(0, [&log] { log.add("first"); });
            wrapper->asyncAfterMs(5, [&log] { log.add("second"); });
        }
        held.releaseAndDrain();
        // The second job was due after 5 ms, and a marker at 20 ms ensures it would have run by
        // now.
        drainAfter(*held.queue, 20);  // the delayed one falls due too
        QCOMPARE(log.count(), size_t(0));
    }

    void loopEndsWhenItsBlockSaysSo() {
        const std::shared_ptr<MyDispatchQueue> queue = MyDispatchQueue::makeSerial();
        std::atomic<int> runs = 0;
        Gate ended;
        // The block's return value decides whether another run is scheduled. It returns false on
        // the third run.
        queue->loopEvery(0, 1, [&] {
            if (++runs == 3) {
                ended.open();
                return false;
            }
            return true;
        });
        QVERIFY(ended.waitFor(20s));
        // Nothing was posted after the last run: a drained queue shows no fourth.
        drainAfter(queue->queue(), 20);
        QCOMPARE(runs.load(), 3);
    }

    void loopMeasuresItsIntervalFromTheEndOfARun() {
        const std::shared_ptr<MyDispatchQueue> queue = MyDispatchQueue::makeSerial();
        std::vector<std::chrono::steady_clock::time_point> starts, ends;
        Gate ended;
        queue->loopEvery(0, 20, [&] {
            starts.push_back(std::chrono::steady_clock::now());
            QThread::msleep(10);
            ends.push_back(std::chrono::steady_clock::now());
            if (starts.size() == 3) {
                ended.open();
                return false;
            }
            return true;
        });
        QVERIFY(ended.waitFor(20s));
        for (size_t run = 1; run < starts.size(); ++run) {
            // Each run sleeps 10 ms and the next must start at least 20 ms after that run ends, so
            // starts are at least 30 ms apart.
            QVERIFY(starts[run] - ends[run - 1] >= 20ms);
        }
    }

    void loopStopsForGoodOnceAStepMeetsAClosedWrapper() {
        auto queue = std::make_shared<SerialWorkQueue>();
        auto wrapper = std::make_shared<MyDispatchQueue>(queue);
        std::atomic<int> runs = 0;
        // A raw pointer keeps the block from owning the wrapper.
        MyDispatchQueue* raw = wrapper.get();
        // The first run closes the wrapper: its next step falls due while closed.
        wrapper->loopEvery(0, 10, [&runs, raw] {
            ++runs;
            raw->close();
            return true;
        });
        drainAfter(*queue, 50);
        // Reopening after the skipped step does not bring the loop back: runs stays at 1.
        wrapper->reopen();
        drainAfter(*queue, 50);
        QCOMPARE(runs.load(), 1);
    }

    void loopStopsWhenItsWrapperIsGone() {
        auto queue = std::make_shared<SerialWorkQueue>();
        auto wrapper = std::make_shared<MyDispatchQueue>(queue);
        std::atomic<int> runs = 0;
        Gate firstRan, released;
        wrapper->loopEvery(0, 10, [&] {
            ++runs;
            firstRan.open();
            released.wait();
            return true;
        });
        QVERIFY(firstRan.waitFor(20s));
        // The running step holds the wrapper only weakly, so this is the last owner.
        wrapper.reset();
        released.open();
        drainAfter(*queue, 50);
        QCOMPARE(runs.load(), 1);
    }

    void mainQueueRunsOnTheMainThreadInPostingOrder() {
        const std::shared_ptr<MyDispatchQueue> queue = MyDispatchQueue::makeMain();
        std::vector<int> order;
        bool allOnMain = true;
        for (int job = 0; job < 5; ++job) {
            // job is captured by value because the loop variable changes before the jobs run.
            queue->asyncAfterMs(0, [&, job] {
                allOnMain =
                    allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
                order.push_back(job);
            });
        }
        // Posting from another thread lands on the main thread too.
        std::thread([&] { queue->asyncAfterMs(1, [&] { order.push_back(5); }); }).join();
        // QTRY_COMPARE turns the main event loop, which is where these jobs run.
        QTRY_COMPARE(order.size(), size_t(6));
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        QVERIFY(allOnMain);
    }

    void mainLoopRunsUntilToldToStop() {
        const std::shared_ptr<MyDispatchQueue> queue = MyDispatchQueue::makeMain();
        int runs = 0;
        // The block returns true for runs 1 to 3 and false on run 4.
        queue->loopEvery(0, 5, [&runs] { return ++runs < 4; });
        QTRY_COMPARE(runs, 4);
        // 40 ms spans eight 5 ms intervals, enough to show a fifth run never comes.
        QTest::qWait(40);
        QCOMPARE(runs, 4);
    }

    void syncRunOnTheMainQueueFromAWorker() {
        const std::shared_ptr<MyDispatchQueue> queue = MyDispatchQueue::makeMain();
        std::atomic<bool> ranOnMain = false;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            queue->syncRun([&] {
                ranOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
            done = true;
        });
        // QTRY_VERIFY keeps the main event loop turning while the worker waits in syncRun. Joining
        // first would block the main thread that the block needs.
        QTRY_VERIFY(done.load());
        worker.join();
        QVERIFY(ranOnMain.load());
    }

    // The end of the process waits for the threads of queues let go.
    void waitingForQueuesLetGo() {
        auto queue = std::make_unique<SerialWorkQueue>();
        auto held = std::make_shared<Gate>();
        auto started = std::make_shared<Gate>();
        // The gates are shared and captured by value because the job can still be running after
        // the queue is let go.
        queue->post(
            [held, started] {
                started->open();
                held->wait();
            },
            0);
        QVERIFY(started->waitFor(20s));
        queue.reset();
        // While the job is held, the wait fails after 50 ms. Once the gate opens, the thread can
        // finish and the second wait succeeds.
        QVERIFY(!SerialWorkQueue::waitForQueuesLetGo(50ms));
        held->open();
        QVERIFY(SerialWorkQueue::waitForQueuesLetGo(20s));
    }
};

QTEST_GUILESS_MAIN(MyDispatchQueueTest)
#include "mydispatchqueue_test.moc"
