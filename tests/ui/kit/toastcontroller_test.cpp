/*
 * Tests for ToastController. show posts its work to the controller's thread rather than doing it
 * in the call. The posted work sets the message and duration and emits stateChanged. After that
 * duration the toast hides, and the duration goes back to 2.0. A newer show replaces the toast and
 * cancels the earlier hide. The shared instance belongs to the main thread, whichever thread first
 * asks for it, and accepts show calls from worker threads.
 */
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "ui/kit/toastcontroller.h"

using namespace Qt::StringLiterals;

class ToastControllerTest : public QObject {
    Q_OBJECT

private slots:
    void startsHidden() {
        ToastController toast(nullptr);
        QVERIFY(!toast.state().message.has_value());
        // 2.0 is the default duration, which each hide restores.
        QCOMPARE(toast.state().duration, 2.0);
    }

    void showRunsLaterThenHides() {
        ToastController toast(nullptr);
        toast.show(u"Saved"_s, 0.05);
        // The work is posted, not done in the call.
        QVERIFY(!toast.shown());
        QTRY_COMPARE(toast.message(), u"Saved"_s);
        QCOMPARE(toast.duration(), 0.05);
        QTRY_VERIFY(!toast.shown());
        // The hide resets the duration too, whatever the toast's was.
        QCOMPARE(toast.duration(), 2.0);
    }

    void secondShowReplacesAndCancelsTheFirstHide() {
        ToastController toast(nullptr);
        QSignalSpy changes(&toast, &ToastController::stateChanged);
        // Both calls are queued before either runs: the first toast's short hide
        // must not take the second toast down.
        toast.show(u"first"_s, 0.05);
        // The second duration is long enough that only the first toast's hide could end it within
        // this test.
        toast.show(u"second"_s, 60);
        QTRY_COMPARE(toast.message(), u"second"_s);
        // This wait is far longer than the first toast's 0.05, yet the second toast stays up: two
        // changes in all, and no hide.
        QTest::qWait(300);
        QVERIFY(toast.shown());
        QCOMPARE(toast.message(), u"second"_s);
        QCOMPARE(changes.size(), 2);
    }

    void zeroDurationHidesOnTheNextTurn() {
        ToastController toast(nullptr);
        QSignalSpy changes(&toast, &ToastController::stateChanged);
        toast.show(u"blink"_s, 0);
        // A zero duration still shows first and hides on a later turn, giving one change for each.
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(changes.size(), 2);
        QVERIFY(!toast.shown());
    }

    void showFromAnotherThreadLandsOnTheMainThread() {
        ToastController* toast = ToastController::shared();
        QCOMPARE(toast->thread(), QThread::currentThread());
        QThread* seenOn = nullptr;
        // A direct connection runs the lambda on the emitting thread, so seenOn records where
        // stateChanged was emitted.
        auto connection = connect(
            toast, &ToastController::stateChanged, toast,
            [&] { seenOn = QThread::currentThread(); }, Qt::DirectConnection);
        std::thread worker([toast] { toast->show(u"from a worker"_s, 60); });
        worker.join();
        QTRY_COMPARE(toast->message(), u"from a worker"_s);
        QCOMPARE(seenOn, QThread::currentThread());
        disconnect(connection);
    }

    void sharedIsMadeOnTheMainThreadWhoeverAsksFirst() {
        // shared() already exists in this process; what matters is its thread.
        ToastController* fromWorker = nullptr;
        // Asking from a worker must return the same object, owned by the main thread.
        std::thread worker([&fromWorker] { fromWorker = ToastController::shared(); });
        worker.join();
        QCOMPARE(fromWorker, ToastController::shared());
        QCOMPARE(fromWorker->thread(), QCoreApplication::instance()->thread());
    }
};

QTEST_MAIN(ToastControllerTest)
#include "toastcontroller_test.moc"
