/*
 * Checks applyServerSettings, which saves the device's name, port and password into the stored
 * ServerInfo. When it is given a MainModel and the stored port changes, it restarts the core
 * service through a job posted to the main thread. recordingService builds a CoreService whose
 * stop and start callbacks write into a ServiceRecord. Each start notes the port stored at that
 * moment, which shows that saving came before the restart. init stores the same name, empty
 * password and port 20168 before every test.
 */
#include <QTest>

#include "bridge/expserverinfo.h"
#include "bridge/servermodel.h"
#include "core/records/serverinfo.h"
#include "tests/ui/models/qtestprivatenetwork.h"
#include "ui/models/coreservice.h"
#include "ui/models/mainmodel.h"
#include "ui/models/mainthread.h"
#include "ui/models/serversettings.h"

namespace {

// Stands in for the core service: counts stops and starts and notes the
// own port stored when each start came.
struct ServiceRecord {
    // Number of times the service was stopped.
    int stops = 0;
    // The stored own port read at each start, in order.
    QList<int32_t> portsAtStart;
};

// The lambdas capture record by reference, so record must outlive the MainModel that holds this
// service. startTask does nothing.
CoreService recordingService(ServiceRecord& record) {
    CoreService service;
    service.start = [&record](OnUdpFailedBlock, OnHttpFailedBlock, OnRecvTaskBlock,
                              OnRecvNotifBlock, OnShareTaskCreatedBlock) {
        // Reads the stored settings when start runs, not when the service was built.
        record.portsAtStart.append(ServerInfo::me().port);
    };
    service.stop = [&record] { ++record.stops; };
    service.startTask = [](const std::string&, bool) {};
    return service;
}

// Lets every job already posted to the main thread run.
void runPostedJobs() {
    // Posts a job behind those already queued and waits until it runs; this relies on posted jobs
    // running in the order they were posted.
    bool reached = false;
    postToMainThread([&reached] { reached = true; });
    // QTRY_VERIFY keeps processing events while it polls, which is what lets the posted jobs run.
    QTRY_VERIFY(reached);
}

}  // namespace

class ServerSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test slot, so every test starts from port 20168.
    void init() {
        ServerInfo me = ServerInfo::me();
        me.name = "Desk";
        me.pwd = "";
        me.port = 20168;
        QVERIFY(ServerInfo::saveMe(me));
    }

    void aNewPortRestartsTheServiceAfterSaving() {
        ServiceRecord record;
        MainModel mainModel(recordingService(record));
        // The port arrives as text and is parsed by applyServerSettings.
        QVERIFY(applyServerSettings(QStringLiteral("Studio"), QStringLiteral("20200"),
                                    QStringLiteral("pw"), &mainModel));
        const ServerInfo me = ServerInfo::me();
        QCOMPARE(me.name, std::string("Studio"));
        QCOMPARE(me.pwd, std::string("pw"));
        QCOMPARE(me.port, 20200);
        // Not yet: the restart waits for the main loop.
        QCOMPARE(record.stops, 0);
        runPostedJobs();
        // One stop, then one start that already sees 20200 stored.
        QCOMPARE(record.stops, 1);
        QCOMPARE(record.portsAtStart, (QList<int32_t>{20200}));
    }

    void theSamePortSavesWithoutRestart() {
        ServiceRecord record;
        MainModel mainModel(recordingService(record));
        // Name, port and password equal the stored ones, so nothing restarts even after the posted
        // jobs run.
        QVERIFY(applyServerSettings(QStringLiteral("Desk"), QStringLiteral("20168"),
                                    QStringLiteral(""), &mainModel));
        runPostedJobs();
        QCOMPARE(record.stops, 0);
        QVERIFY(record.portsAtStart.isEmpty());
    }

    // The stored port starts at 20200, so the empty port, saved as 0, counts as a change and
    // restarts the service. Reading it back gives 20168.
    void emptyPortIsSavedAsZeroAndReadsAsTheDefault() {
        ServerInfo me = ServerInfo::me();
        me.port = 20200;
        QVERIFY(ServerInfo::saveMe(me));
        ServiceRecord record;
        MainModel mainModel(recordingService(record));
        QVERIFY(applyServerSettings(QStringLiteral("Desk"), QStringLiteral(""), QStringLiteral(""),
                                    &mainModel));
        runPostedJobs();
        QCOMPARE(record.stops, 1);
        QCOMPARE(ServerInfo::me().port, 20168);
    }

    void namesAndPasswords_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QString>("savedName");
        // An empty name is saved as ServerModel::serverName(), spaces are kept exactly, and an
        // empty password replaces the old one.
        QTest::newRow("empty name") << QStringLiteral("") << QStringLiteral("pw")
                                    << QString::fromStdString(ServerModel::serverName());
        QTest::newRow("spaces kept")
            << QStringLiteral("  ") << QStringLiteral("pw") << QStringLiteral("  ");
        QTest::newRow("empty password")
            << QStringLiteral("Desk") << QStringLiteral("") << QStringLiteral("Desk");
    }
    void namesAndPasswords() {
        QFETCH(QString, name);
        QFETCH(QString, pwd);
        QFETCH(QString, savedName);
        ServerInfo me = ServerInfo::me();
        // The old password is set first, so every row proves the password is overwritten,
        // including by an empty one.
        me.pwd = "old";
        QVERIFY(ServerInfo::saveMe(me));
        // With no MainModel, the settings are only saved and no restart is attempted.
        QVERIFY(applyServerSettings(name, QStringLiteral("20168"), pwd, nullptr));
        QCOMPARE(QString::fromStdString(ServerInfo::me().name), savedName);
        QCOMPARE(QString::fromStdString(ServerInfo::me().pwd), pwd);
    }
};

MARLQUIN_QTEST_PRIVATE_NETWORK_MAIN(ServerSettingsTest)
#include "serversettings_test.moc"
