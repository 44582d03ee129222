/*
 * Runs the built program as a child process against a session bus of the test's own, and checks
 * what it prints, its exit status, the bus names it holds and what it leaves in its data folder.
 * Each case makes a folder with dataFolder and an environment with appEnvironment. It then either
 * calls start, which keeps the process in m_apps until cleanup kills it, or run, which waits for
 * the end while this process's event loop turns. waitForName polls the bus for the name
 * singleinstance::busName derives from a folder; that is how a case knows a device is up or gone.
 * Some cases hold the folder's InstanceLock or publish an InstanceActivation here to play the
 * running device.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "platform/instancelock.h"
#include "tests/support/tempdir.h"
#include "tests/support/treesnapshot.h"
#include "tests/ui/models/qtestprivatenetwork.h"
#include "ui/screens/instanceactivation.h"
#include "ui/screens/singleinstance.h"

namespace {

// A device that is up, or a start that has ended, within this time even
// under the sanitizers.
constexpr int kStartMs = 60000;

// Private points the child at the test's bus; None points it at a socket path that does not exist,
// so the child can reach no bus at all.
enum class Bus { Private, None };

// What run saw. ended is true only for a normal exit before the deadline; status, out and err are
// filled in either way, so callers check ended first.
struct Ended {
    bool ended = false;
    int status = -1;
    QString out;
    QString err;
};

}  // namespace

// The application's start as a user meets it: the real program, started
// offscreen inside the test's own network namespace (nothing it announces
// leaves it), with a session bus of the test's own and its folders under a
// temporary home.
class AppStartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        MARLQUIN_QREQUIRE_PRIVATE_NETWORK();
        // With --print-address the daemon writes its address as its first line on stdout; --nofork
        // keeps it a child of this process, so cleanupTestCase can kill it.
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        m_bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
        m_bus.start();
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is missing (scripts/setup tests)");
        // Reading before the line is there would give an empty address.
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
        m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
        // This process's own bus is the private one too: it plays the running
        // device in some cases and watches the program's names in all.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
        // The address is put into this process's environment before its first use of the session
        // bus, so the connection made here goes to the private daemon.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanup() {
        // Every process that start left running is killed and reaped here, so its bus name and
        // folder lock are gone before the next case begins.
        for (const auto& app : m_apps) {
            app->kill();
            app->waitForFinished();
        }
        m_apps.clear();
    }

    void cleanupTestCase() {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    // No display and no folder: a program that made its window or its
    // device here would fail or leave the folder behind.
    void commandLineStartsNothing_data() {
        // out and err are expected prefixes; an empty one means that stream must stay empty.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                                << QStringLiteral("Usage: marlquin [options]") << QString();
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                                   << QStringLiteral("Quorvane Marlquin 3.1.1\n") << QString();
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--bogus")} << 2 << QString()
            << QStringLiteral("marlquin: Unknown option 'bogus'.\nUsage: marlquin [options]");
    }

    void commandLineStartsNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // Only a path under the temporary home; nothing creates it, so its existence afterwards
        // means the program made it.
        const QString folder = QString::fromStdString(m_home.file("never-made"));
        QProcessEnvironment environment = appEnvironment(folder, Bus::Private);
        // appEnvironment already removed DISPLAY and WAYLAND_DISPLAY; dropping the offscreen
        // platform too leaves the child no display to open.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));

        const Ended ended = run(environment, arguments);
        QVERIFY(ended.ended);
        QCOMPARE(ended.status, status);
        // startsWith alone accepts any output for an empty prefix; the isEmpty comparison turns an
        // empty expectation into "no output".
        QVERIFY2(ended.out.startsWith(out) && ended.out.isEmpty() == out.isEmpty(),
                 qPrintable(ended.out));
        QVERIFY2(ended.err.startsWith(err) && ended.err.isEmpty() == err.isEmpty(),
                 qPrintable(ended.err));
        QVERIFY(!std::filesystem::exists(folder.toStdString()));
    }

    void secondStartOverTheSameFolderHandsOverToTheRunningDevice() {
        // The first start must hold the bus name before the second one runs, or the second could
        // win the folder itself.
        const QString folder = dataFolder("same");
        QProcess& first = start(folder);
        QVERIFY(waitUntilOnTheBus(folder));

        // The second start must end on its own with status 0 and nothing on stderr, while the
        // first keeps running and keeps its name.
        const Ended second = run(appEnvironment(folder, Bus::Private));
        QVERIFY(second.ended);
        QCOMPARE(second.status, 0);
        QCOMPARE(second.err, QString());
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            singleinstance::busName(folder)));
    }

    // The running device is played by this process, so nothing but the
    // second start can change the folder.
    void handOverCarriesTheLaunchersTokenAndTouchesNothing() {
        const QString folder = dataFolder("handed-over");
        platform::InstanceLock lock;
        // This process holds the folder's lock, so the program finds the folder taken.
        QCOMPARE(lock.acquire(folder.toStdString()), platform::InstanceLock::Result::Acquired);
        InstanceActivation running;
        // publish puts the activation name on the bus; the program's hand-over call lands on
        // running, and the spy counts it.
        QVERIFY(running.publish(folder));
        QSignalSpy raised(&running, &InstanceActivation::activationRequested);
        // Taken after the lock and publication, so only the second start's changes can differ.
        const TreeSnapshot before = TreeSnapshot::take(folder.toStdString());

        QProcessEnvironment environment = appEnvironment(folder, Bus::Private);
        // The token the launcher would pass; exactly one activation request must carry it.
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-42"));
        const Ended second = run(environment);
        QVERIFY(second.ended);
        QCOMPARE(second.status, 0);
        QCOMPARE(raised.count(), 1);
        QCOMPARE(raised.first().first().toString(), QStringLiteral("token-42"));
        const TreeSnapshot after = TreeSnapshot::take(folder.toStdString());
        QVERIFY2(before == after, before.diff(after).c_str());
    }

    void secondStartWithoutABusSaysSoInOneLineAndTouchesNothing() {
        const QString folder = dataFolder("no-bus");
        platform::InstanceLock lock;
        // The lock is held but no name is published and the child gets no reachable bus, so the
        // hand-over cannot happen.
        QCOMPARE(lock.acquire(folder.toStdString()), platform::InstanceLock::Result::Acquired);
        const TreeSnapshot before = TreeSnapshot::take(folder.toStdString());

        const Ended second = run(appEnvironment(folder, Bus::None));
        QVERIFY(second.ended);
        QVERIFY(second.status != 0);
        QCOMPARE(second.out, QString());
        // Exactly one newline, and it is the last character: a single line of text.
        QVERIFY2(second.err.endsWith(QLatin1Char('\n')) && second.err.count(QLatin1Char('\n')) == 1,
                 qPrintable(second.err));
        QVERIFY2(
            second.err.contains(QStringLiteral("already running")) && second.err.contains(folder),
            qPrintable(second.err));
        const TreeSnapshot after = TreeSnapshot::take(folder.toStdString());
        QVERIFY2(before == after, before.diff(after).c_str());
    }

    void anotherFolderRunsADeviceOfItsOwn() {
        const QString one = dataFolder("one");
        const QString other = dataFolder("other");
        // Each folder gives its own bus name, so both devices must run side by side.
        QProcess& first = start(one);
        QVERIFY(waitUntilOnTheBus(one));

        QProcess& second = start(other);
        QVERIFY(waitUntilOnTheBus(other));
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(second.state(), QProcess::Running);
    }

    void aCrashedDeviceDoesNotBlockTheNextStart() {
        const QString folder = dataFolder("crashed");
        QProcess& crashed = start(folder);
        QVERIFY(waitUntilOnTheBus(folder));
        // kill gives the device no chance to clean up; the check below shows the lock file stays
        // behind.
        crashed.kill();
        QVERIFY(crashed.waitForFinished());
        // Waiting for the old name to go means waitUntilOnTheBus below can only be satisfied by
        // the new process.
        QVERIFY(waitUntilOffTheBus(folder));
        QVERIFY(std::filesystem::exists(folder.toStdString() + "/" +
                                        platform::InstanceLock::kFileName));

        QProcess& next = start(folder);
        QVERIFY(waitUntilOnTheBus(folder));
        QCOMPARE(next.state(), QProcess::Running);
    }

    // A start while the running device is still ending (its window closed,
    // its lock not yet released) waits for it and then starts.
    void aStartGoesOnWhenTheRunningDeviceEnds() {
        const QString folder = dataFolder("ending");
        // Held through a unique_ptr so that reset can release the lock in the middle of the case.
        auto lock = std::make_unique<platform::InstanceLock>();
        QCOMPARE(lock->acquire(folder.toStdString()), platform::InstanceLock::Result::Acquired);

        QProcess& next = start(folder);
        // After half a second the new start must still be running, waiting rather than giving up
        // on the held lock.
        QTest::qWait(500);
        QCOMPARE(next.state(), QProcess::Running);
        // Releasing the lock is what lets the waiting start go on and take the bus name.
        lock.reset();
        QVERIFY(waitUntilOnTheBus(folder));
        QCOMPARE(next.state(), QProcess::Running);
    }

    // Without a display the program says so in one line, instead of Qt's
    // abort and its advice to reinstall, whichever platform it was to use.
    void withoutADisplayItSaysSoInOneLine_data() {
        QTest::addColumn<QString>("platform");
        // An empty value leaves QT_QPA_PLATFORM unset, so the program picks its platform itself.
        QTest::newRow("the default platform") << QString();
        QTest::newRow("X11 asked for") << QStringLiteral("xcb");
        QTest::newRow("Wayland asked for") << QStringLiteral("wayland");
    }

    void withoutADisplayItSaysSoInOneLine() {
        QFETCH(QString, platform);
        QProcessEnvironment environment = appEnvironment(dataFolder("no-display"), Bus::Private);
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // XDG_SESSION_TYPE is dropped as well, so nothing in the environment names a kind of
        // session.
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        if (!platform.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        }

        const Ended ended = run(environment);
        QVERIFY(ended.ended);
        // Status 1 and exactly this text on stderr, the same for each platform row.
        QCOMPARE(ended.status, 1);
        QCOMPARE(ended.out, QString());
        QCOMPARE(ended.err,
                 QStringLiteral("Quorvane Marlquin cannot start: no display could be opened. "
                                "Start it in a desktop session, or name a display with DISPLAY "
                                "(X11) or WAYLAND_DISPLAY (Wayland).\n"));
    }

    // A data folder left open to everyone (by an older version, by mkdir for
    // MARLQUIN_DATA_DIR) is closed at start, and every record the device
    // writes into it is the user's alone, whatever the umask.
    void anOpenDataFolderIsClosedAndTheRecordsAreOwnerOnly() {
        const QString folder = dataFolder("open");
        const std::filesystem::path root = folder.toStdString();
        // 0755 opens the folder to group and others for reading and entering.
        std::filesystem::permissions(root, std::filesystem::perms(0755));
        std::set<std::filesystem::path> leftBefore;
        // Records the entries dataFolder wrote, so only entries the device makes are counted and
        // checked below.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            leftBefore.insert(entry.path());
        }

        // A child inherits the umask at its start, so 022 is set only around start and restored
        // right after; under 022 new files would normally be readable by group and others, which
        // the checks below must not find.
        const mode_t oldMask = ::umask(022);
        QProcess& app = start(folder);
        ::umask(oldMask);
        QVERIFY(waitUntilOnTheBus(folder));
        // The core service starts with the window: the device's record comes then.
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(root / "server"), kStartMs);
        // terminate sends SIGTERM; the device must end cleanly with status 0.
        app.terminate();
        QVERIFY(app.waitForFinished(kStartMs));
        QCOMPARE(app.exitCode(), 0);

        // The folder's own mode must now be owner_all and nothing else, whatever it was before.
        QCOMPARE(std::filesystem::status(root).permissions() & std::filesystem::perms::mask,
                 std::filesystem::perms::owner_all);
        int records = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (leftBefore.count(entry.path()) != 0) {
                continue;
            }
            ++records;
            const auto others =
                std::filesystem::perms::group_all | std::filesystem::perms::others_all;
            QVERIFY2(
                (entry.symlink_status().permissions() & others) == std::filesystem::perms::none,
                entry.path().c_str());
        }
        // With no new entry the loop above would prove nothing.
        QVERIFY(records > 0);
    }

    // Another user's folder is neither used nor changed.
    void anotherUsersDataFolderIsRefused() {
        // chown to another user needs root; other users skip the case.
        if (::geteuid() != 0) {
            QSKIP("only root can give a folder to another user");
        }
        const QString folder = dataFolder("theirs");
        const std::string path = folder.toStdString();
        constexpr uid_t kNobody = 65534;
        QCOMPARE(::chmod(path.c_str(), 0755), 0);
        // The folder and its group go to kNobody, so the running user no longer owns it.
        QCOMPARE(::chown(path.c_str(), kNobody, kNobody), 0);
        // Taken after the ownership change, so the program's refusal must leave everything as it
        // was.
        const TreeSnapshot before = TreeSnapshot::take(path);

        const Ended ended = run(appEnvironment(folder, Bus::Private));
        QVERIFY(ended.ended);
        QCOMPARE(ended.status, 1);
        QCOMPARE(ended.out, QString());
        // The message names the folder and the variable to set; status is 1.
        QCOMPARE(ended.err, QStringLiteral("Quorvane Marlquin cannot start: the data folder %1 "
                                           "belongs to another user. Set MARLQUIN_DATA_DIR to a "
                                           "folder of your own.\n")
                                .arg(folder));
        const TreeSnapshot after = TreeSnapshot::take(path);
        QVERIFY2(before == after, before.diff(after).c_str());
    }

private:
    // A data folder as a device leaves it, with the test identity so that no
    // new key is made at start.
    QString dataFolder(const char* name) {
        const std::string folder = m_home.file(name);
        // The test certificate and key are written where a device keeps its identity, so the
        // program finds one and makes no key at start.
        writeTextFile(folder + "/tls_cert.pem",
                      readTextFile(std::string(MARLQUIN_TEST_TLS_DIR) + "/cert.pem"));
        writeTextFile(folder + "/tls_key.pem",
                      readTextFile(std::string(MARLQUIN_TEST_TLS_DIR) + "/key.pem"));
        // owner_all is the mode the device itself gives its folder; a case that wants it open
        // changes it afterwards.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        return QString::fromStdString(folder);
    }

    QProcessEnvironment appEnvironment(const QString& folder, Bus bus) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Anything the test's own session could pass on is removed: displays, activation tokens
        // and the bus address.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_ACTIVATION_TOKEN",
                                 "DESKTOP_STARTUP_ID", "DBUS_SESSION_BUS_ADDRESS"}) {
            environment.remove(QString::fromLatin1(name));
        }
        // The home and XDG folders all lie under m_home, so the program writes nothing outside the
        // temporary tree.
        const QString home = QString::fromStdString(m_home.str());
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("MARLQUIN_DATA_DIR"), folder);
        // Offscreen with the software Quick backend lets the window open with no display and no
        // GPU.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.insert(
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            bus == Bus::Private ? m_busAddress : QStringLiteral("unix:path=/nonexistent/bus"));
        return environment;
    }

    QProcess& start(const QString& folder) {
        // Each QProcess sits behind a unique_ptr, so the reference returned stays valid as m_apps
        // grows.
        auto app = std::make_unique<QProcess>();
        app->setProcessEnvironment(appEnvironment(folder, Bus::Private));
        // stderr is passed through to the test's output; stdout is thrown away.
        app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app->setStandardOutputFile(QProcess::nullDevice());
        app->start(QStringLiteral(MARLQUIN_APP_PATH), {});
        m_apps.push_back(std::move(app));
        return *m_apps.back();
    }

    // Runs the program to its end. The event loop turns meanwhile: this
    // process may be the device that the program calls on the bus.
    static Ended run(const QProcessEnvironment& environment, const QStringList& arguments = {}) {
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(MARLQUIN_APP_PATH), arguments);
        const QDeadlineTimer deadline(kStartMs);
        // Polling with qWait rather than waitForFinished keeps this process's loop turning, so bus
        // calls to an InstanceActivation published here are answered while the child waits on
        // them.
        while (app.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QTest::qWait(20);
        }
        Ended ended;
        // A crash or the deadline gives false; a nonzero exit code still counts as ended.
        ended.ended =
            app.state() == QProcess::NotRunning && app.exitStatus() == QProcess::NormalExit;
        ended.status = app.exitCode();
        ended.out = QString::fromLocal8Bit(app.readAllStandardOutput());
        ended.err = QString::fromLocal8Bit(app.readAllStandardError());
        // A child still running after the deadline is killed and reaped, so the QProcess is not
        // destroyed with it alive.
        if (!ended.ended) {
            app.kill();
            app.waitForFinished();
        }
        return ended;
    }

    static bool waitUntilOnTheBus(const QString& folder) { return waitForName(folder, true); }
    static bool waitUntilOffTheBus(const QString& folder) { return waitForName(folder, false); }

    // Checks every 50 ms until the name's registration matches registered, and returns false once
    // kStartMs has passed.
    static bool waitForName(const QString& folder, bool registered) {
        const QString name = singleinstance::busName(folder);
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        const QDeadlineTimer deadline(kStartMs);
        while (bus->isServiceRegistered(name).value() != registered) {
            if (deadline.hasExpired()) {
                return false;
            }
            QTest::qWait(50);
        }
        return true;
    }

    // The private bus daemon, alive from initTestCase to cleanupTestCase.
    QProcess m_bus;
    QString m_busAddress;
    // One home for every case, so each case gives dataFolder a name of its own.
    TempDir m_home;
    std::vector<std::unique_ptr<QProcess>> m_apps;
};

MARLQUIN_QTEST_PRIVATE_NETWORK_MAIN(AppStartTest)
#include "appstart_test.moc"
