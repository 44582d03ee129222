/*
 * Runs the portal file chooser against a private dbus-daemon started once for the whole test case,
 * with a fake desktop portal registered on its own connection and the chooser on a second one, so
 * calls really cross the bus. Each test sets what the fake should answer, opens the chooser and
 * waits for chosen, cancelled or unavailable; the fake records the call count and the last
 * arguments so the request the chooser built can be checked. init resets the fake's answer between
 * rows, while the daemon and both connections are only torn down in cleanupTestCase.
 */
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ui/screens/desktopfilechooser.h"
#include "ui/screens/portalfilechooser.h"

namespace {

// The portal's bus name and object path, which the chooser talks to.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// How long a private bus may take to start.
constexpr int kBusStartMs = 10000;

// The desktop portal's file chooser as far as the application meets it: it
// records each OpenFile and answers on the request object as the real one
// does, after the call has returned.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    // Choose answers with response code 0 and the uris, Cancel with code 1, Fail with a D-Bus
    // error instead of a request path.
    enum class Answer { Choose, Cancel, Fail };

    explicit FakePortal(const QDBusConnection& bus) : m_bus(bus) {}

    uint version() const { return versionValue; }

    // Read by the chooser as the interface's version property; tests lower it to 2 to act as a
    // portal without folder support.
    uint versionValue = 4;
    Answer answer = Answer::Choose;
    QStringList uris;
    int calls = 0;
    QString lastParent;
    QString lastTitle;
    QVariantMap lastOptions;

public slots:
    QDBusObjectPath OpenFile(const QString& parent, const QString& title,
                             const QVariantMap& options) {
        ++calls;
        lastParent = parent;
        lastTitle = title;
        lastOptions = options;
        // After sendErrorReply, Qt ignores the value this slot returns.
        if (answer == Answer::Fail) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Not here."));
            return {};
        }
        // Follows the portal's request path convention: a unique name such as :1.42 loses its
        // colon and has its dots turned into underscores, giving the object path, then
        // request/1_42/ and then the caller's handle_token option.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        const uint code = answer == Answer::Choose ? 0 : 1;
        // A zero-delay timer sends Response from the event loop, after the reply to this call has
        // left, so the reply carrying the request path goes out first.
        QTimer::singleShot(0, this, [this, path, code] {
            QDBusMessage response = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << code << QVariantMap{{QStringLiteral("uris"), uris}};
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    // The portal's own connection, used to emit Response from that bus name.
    QDBusConnection m_bus;
};

}  // namespace

// The portal's chooser over a bus of the test's own, with a fake portal on it.
class PortalFileChooserTest : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;
    FakePortal* m_portal = nullptr;

    // Connections made under one name are shared, so each call returns the same app connection
    // until cleanupTestCase drops it.
    QDBusConnection appBus() const {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("app"));
    }

private slots:
    // With --print-address the daemon writes its bus address as the first line of output; the test
    // waits for that line, then registers the fake's service and object on a connection named
    // portal.
    void initTestCase() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        QVERIFY2(m_daemon.waitForStarted(kBusStartMs), "dbus-daemon did not start");
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), kBusStartMs);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QDBusConnection portalBus =
            QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        QVERIFY(portalBus.isConnected());
        m_portal = new FakePortal(portalBus);
        QVERIFY(portalBus.registerService(kService));
        QVERIFY(portalBus.registerObject(
            kPath, m_portal,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    }

    // Both named connections are dropped before the fake object they export is deleted and the
    // daemon is stopped.
    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        delete m_portal;
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    // Only the fake's answer settings are reset; the last* fields keep the previous call's values
    // until the next OpenFile.
    void init() {
        m_portal->versionValue = 4;
        m_portal->answer = FakePortal::Answer::Choose;
        m_portal->uris = {};
        m_portal->calls = 0;
    }

    // Several files, or one folder, with the title and the starting folder;
    // only local files come back.
    void asksAndHandsBackTheChoice_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QStringList>("answered");
        QTest::addColumn<QList<QUrl>>("expected");
        // The https entry is dropped, and percent escapes in the file URLs survive unchanged.
        QTest::newRow("files") << false
                               << QStringList{QStringLiteral("file:///home/u/a.txt"),
                                              QStringLiteral("https://example.invalid/x"),
                                              QStringLiteral("file:///home/u/b%20c.txt")}
                               << QList<QUrl>{QUrl(QStringLiteral("file:///home/u/a.txt")),
                                              QUrl(QStringLiteral("file:///home/u/b%20c.txt"))};
        QTest::newRow("folder") << true << QStringList{QStringLiteral("file:///home/u/Downloads")}
                                << QList<QUrl>{QUrl(QStringLiteral("file:///home/u/Downloads"))};
    }

    void asksAndHandsBackTheChoice() {
        QFETCH(bool, folder);
        QFETCH(QStringList, answered);
        QFETCH(QList<QUrl>, expected);
        m_portal->uris = answered;
        PortalFileChooser chooser(appBus(), nullptr);
        QSignalSpy chosen(&chooser, &PortalFileChooser::chosen);
        chooser.open(nullptr, QStringLiteral("Select files"), folder,
                     QUrl::fromLocalFile(QStringLiteral("/home/u")));
        QVERIFY(chooser.busy());
        QTRY_COMPARE(chosen.count(), 1);
        // chosen carries the QList<QUrl> as its first argument.
        QCOMPARE(chosen.at(0).at(0).value<QList<QUrl>>(), expected);
        QVERIFY(!chooser.busy());
        QCOMPARE(m_portal->lastTitle, QStringLiteral("Select files"));
        // A null parent window means an empty parent handle.
        QCOMPARE(m_portal->lastParent, QString());
        QCOMPARE(m_portal->lastOptions.value(QStringLiteral("directory")).toBool(), folder);
        QCOMPARE(m_portal->lastOptions.value(QStringLiteral("multiple")).toBool(), !folder);
        // current_folder goes as eight bytes: the seven of the path plus a terminating NUL.
        QCOMPARE(m_portal->lastOptions.value(QStringLiteral("current_folder")).toByteArray(),
                 QByteArray("/home/u", 8));
    }

    void cancelledOrNothingChosen_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("answered");
        // Both a cancel and a choice with no local file end as cancelled, never as an empty
        // chosen.
        QTest::newRow("cancelled") << int(FakePortal::Answer::Cancel) << QStringList{};
        QTest::newRow("nothing local") << int(FakePortal::Answer::Choose)
                                       << QStringList{QStringLiteral("https://example.invalid/")};
    }

    void cancelledOrNothingChosen() {
        QFETCH(int, answer);
        QFETCH(QStringList, answered);
        m_portal->answer = FakePortal::Answer(answer);
        m_portal->uris = answered;
        PortalFileChooser chooser(appBus(), nullptr);
        QSignalSpy cancelled(&chooser, &PortalFileChooser::cancelled);
        QSignalSpy chosen(&chooser, &PortalFileChooser::chosen);
        chooser.open(nullptr, QStringLiteral("Select"), false, QUrl());
        QTRY_COMPARE(cancelled.count(), 1);
        QCOMPARE(chosen.count(), 0);
        // An empty starting folder leaves the option out entirely.
        QVERIFY(!m_portal->lastOptions.contains(QStringLiteral("current_folder")));
    }

    // Whenever the portal cannot do it, the caller is told to show its own
    // panel; no answer is waited for.
    void unavailable_data() {
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("calls");
        QTest::newRow("an error") << QStringLiteral("fail") << false << 1;
        // The calls column counts how often OpenFile was reached: only the error row reaches the
        // portal, and the others are refused before any call.
        QTest::newRow("folders before version 3") << QStringLiteral("old") << true << 0;
        QTest::newRow("no portal on the bus") << QStringLiteral("gone") << false << 0;
        QTest::newRow("no bus") << QStringLiteral("no bus") << false << 0;
    }

    void unavailable() {
        QFETCH(QString, why);
        QFETCH(bool, folder);
        QFETCH(int, calls);
        if (why == QLatin1String("fail")) {
            m_portal->answer = FakePortal::Answer::Fail;
        }
        if (why == QLatin1String("old")) {
            m_portal->versionValue = 2;
        }
        // A handle to the existing connection named portal from initTestCase, used to take the
        // service off the bus and put it back.
        QDBusConnection portalBus = QDBusConnection(QStringLiteral("portal"));
        if (why == QLatin1String("gone")) {
            QVERIFY(portalBus.unregisterService(kService));
        }
        PortalFileChooser chooser(why == QLatin1String("no bus")
                                      ? QDBusConnection(QStringLiteral("never connected"))
                                      : appBus(),
                                  nullptr);
        QSignalSpy unavailable(&chooser, &PortalFileChooser::unavailable);
        chooser.open(nullptr, QStringLiteral("Select"), folder, QUrl());
        QTRY_COMPARE(unavailable.count(), 1);
        QVERIFY(!chooser.busy());
        QCOMPARE(m_portal->calls, calls);
        if (why == QLatin1String("gone")) {
            // Restores the service so later tests find the portal again.
            QVERIFY(portalBus.registerService(kService));
        }
    }

    // Files may still be chosen through a portal too old for folders.
    void filesThroughAnOldPortal() {
        // Version 2 only rules out folders, so a file request still goes to the portal.
        m_portal->versionValue = 2;
        m_portal->uris = {QStringLiteral("file:///tmp/a")};
        PortalFileChooser chooser(appBus(), nullptr);
        QSignalSpy chosen(&chooser, &PortalFileChooser::chosen);
        chooser.open(nullptr, QStringLiteral("Select"), false, QUrl());
        QTRY_COMPARE(chosen.count(), 1);
    }

    // The desktop's chooser is the portal when there is a session bus; with
    // neither a bus nor a platform theme's dialogs (as here) it is the
    // built-in panel. MARLQUIN_FILE_PANEL decides instead when it is set.
    void detectsTheChooser_data() {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<int>("expected");
        QTest::newRow("no bus") << QByteArray() << int(DesktopFileChooser::BuiltIn);
        QTest::newRow("builtin") << QByteArray("builtin") << int(DesktopFileChooser::BuiltIn);
        QTest::newRow("portal") << QByteArray("portal") << int(DesktopFileChooser::Portal);
        QTest::newRow("platform") << QByteArray("platform")
                                  << int(DesktopFileChooser::PlatformDialogs);
    }

    void detectsTheChooser() {
        QFETCH(QByteArray, setting);
        QFETCH(int, expected);
        // The session bus address is saved and removed so the no bus row sees none, then put back
        // if there was one.
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (setting.isNull()) {
            qunsetenv("MARLQUIN_FILE_PANEL");
        } else {
            qputenv("MARLQUIN_FILE_PANEL", setting);
        }
        QCOMPARE(int(DesktopFileChooser::detect()), expected);
        // Leaves the file panel setting at builtin after the check rather than unsetting it.
        qputenv("MARLQUIN_FILE_PANEL", "builtin");
        if (!bus.isNull()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        }
    }

    // One request at a time: a second open while one is shown does nothing.
    void oneRequestAtATime() {
        m_portal->uris = {QStringLiteral("file:///tmp/a")};
        PortalFileChooser chooser(appBus(), nullptr);
        QSignalSpy chosen(&chooser, &PortalFileChooser::chosen);
        chooser.open(nullptr, QStringLiteral("Select"), false, QUrl());
        chooser.open(nullptr, QStringLiteral("Again"), false, QUrl());
        QTRY_COMPARE(chosen.count(), 1);
        // Gives a second answer, had one been requested, time to arrive.
        QTest::qWait(50);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(m_portal->calls, 1);
        // The title shows that the first open was the one sent.
        QCOMPARE(m_portal->lastTitle, QStringLiteral("Select"));
    }
};

QTEST_MAIN(PortalFileChooserTest)
#include "portalfilechooser_test.moc"
