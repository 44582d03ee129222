#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/eventlog.h"
#include "tests/support/gate.h"
#include "ui/models/keyedworkqueues.h"

using namespace std::chrono_literals;

class KeyedWorkQueuesTest : public QObject {
    Q_OBJECT

private slots:
    // One key's jobs wait for each other; another key's jobs do not.
    void aHeldKeyHoldsOnlyItsOwnJobs() {
        KeyedWorkQueues queues;
        EventLog log;
        Gate held;
        queues.post("slow", [&] {
            held.wait();
            log.add("slow 1");
        });
        queues.post("slow", [&] { log.add("slow 2"); });
        queues.post("quick", [&] { log.add("quick 1"); });
        queues.post("quick", [&] { log.add("quick 2"); });
        QVERIFY(log.waitForCount(2));
        QCOMPARE(log.events(), (std::vector<std::string>{"quick 1", "quick 2"}));
        // The quick key's queue goes once its jobs have run.
        QTRY_COMPARE(queues.busyKeys(), size_t(1));

        held.open();
        QVERIFY(log.waitForCount(4));
        QCOMPARE(log.events(),
                 (std::vector<std::string>{"quick 1", "quick 2", "slow 1", "slow 2"}));
        QTRY_COMPARE(queues.busyKeys(), size_t(0));
    }

    // Letting the queues go drops the jobs that had not started, without
    // waiting for the one that runs.
    void jobsNotStartedAreDroppedWithTheQueues() {
        EventLog log;
        auto held = std::make_shared<Gate>();
        auto started = std::make_shared<Gate>();
        auto queues = std::make_unique<KeyedWorkQueues>();
        queues->post("key", [held, started, &log] {
            started->open();
            held->wait();
            log.add("running");
        });
        queues->post("key", [&log] { log.add("queued"); });
        QVERIFY(started->waitFor(20s));
        queues.reset();
        held->open();
        QVERIFY(log.waitForCount(1));
        QTest::qWait(100);
        QCOMPARE(log.events(), std::vector<std::string>{"running"});
    }
};

QTEST_GUILESS_MAIN(KeyedWorkQueuesTest)
#include "keyedworkqueues_test.moc"
