#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <memory>

#include "bridge/taskmgr.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/ui/support/taskseed.h"
#include "ui/models/appcontext.h"
#include "ui/screens/appshutdown.h"

namespace {

// What the core service was asked, and how the engine stood at the stop.
struct Recorder {
    int starts = 0;
    int stops = 0;
    int tasksAtStop = -1;
};

CoreService recordingService(const std::shared_ptr<Recorder>& recorder) {
    CoreService service;
    service.start = [recorder](auto&&...) { ++recorder->starts; };
    service.stop = [recorder] {
        ++recorder->stops;
        recorder->tasksAtStop = TaskMgr::taskCount();
    };
    return service;
}

}  // namespace

// How the application ends: a signal ends the main loop as closing the
// window does, and then the device stops in order.
class AppShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void terminationSignalsEndTheMainLoop_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void terminationSignalsEndTheMainLoop() {
        QFETCH(int, signal);
        appshutdown::quitOnTerminationSignals();
        QTimer::singleShot(0, [signal] { ::kill(::getpid(), signal); });
        // A loop that never hears the signal would be ended by the limit,
        // with another status.
        QTimer::singleShot(20000, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // The servers stop while the engine still runs, then the engine stops;
    // after the window was closed the servers are stopped already.
    void stopDeviceStopsTheServersThenTheEngine_data() {
        QTest::addColumn<bool>("windowClosedFirst");
        QTest::newRow("on a signal") << false;
        QTest::newRow("after the window closed") << true;
    }

    void stopDeviceStopsTheServersThenTheEngine() {
        QFETCH(bool, windowClosedFirst);
        DataDirGuard data;
        TempDir files;
        QVERIFY(taskseed::storeTask(taskseed::Direction::Send, 100, "Peer", files.str(),
                                    {taskseed::SeedFile{"a.txt"}})
                    .stored());
        QVERIFY(taskseed::startEngine());
        QCOMPARE(TaskMgr::taskCount(), 1);
        auto recorder = std::make_shared<Recorder>();
        AppContext context(recordingService(recorder));
        context.mainWindowAppeared();
        QCOMPARE(recorder->starts, 1);
        if (windowClosedFirst) {
            context.mainWindowDisappeared();
        }

        appshutdown::stopDevice(context);

        QVERIFY(!context.isMainWindowShown());
        QCOMPARE(recorder->stops, 1);
        QCOMPARE(recorder->tasksAtStop, 1);
        // The engine has stopped: its table is empty.
        QCOMPARE(TaskMgr::taskCount(), 0);
    }
};

QTEST_GUILESS_MAIN(AppShutdownTest)
#include "appshutdown_test.moc"
