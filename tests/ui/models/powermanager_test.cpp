/*
 * Checks that PowerManager holds at most one sleep inhibition through the SleepInhibitor it is
 * handed, tries again after a failed one, and releases a held one on allowSleep or when it is
 * destroyed. It also checks that ScreenSaverInhibitor takes nothing when no session bus can be
 * reached, and how urlToOpen and openUrl turn text into URLs for the desktop. RecordingInhibitor
 * writes every call into an InhibitorLog that it shares with the test, so the log can still be
 * read after the manager and its inhibitor are gone. UrlRecorder is installed as the
 * QDesktopServices handler, so URLs are captured instead of launched.
 */
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTest>
#include <memory>
#include <vector>

#include "ui/models/openurl.h"
#include "ui/models/powermanager.h"
#include "ui/models/screensaverinhibitor.h"

namespace {

// Records what the power manager asked of the desktop; `failNext` makes the
// next inhibition fail.
struct InhibitorLog {
    // Ids in the order release was called, so a repeated or extra release shows up as an extra
    // entry.
    std::vector<uint32_t> released;
    // Counts every inhibit call, failed ones included; the count also forms the id that is
    // returned.
    int inhibitCalls = 0;
    // One-shot: the failing call clears it, so only the next inhibition fails.
    bool failNext = false;
    QString lastType;
    QString lastName;
};

class RecordingInhibitor : public SleepInhibitor {
public:
    explicit RecordingInhibitor(std::shared_ptr<InhibitorLog> log) : m_log(std::move(log)) {}

    // The id is 100 plus the running call count. A first successful call yields 101, while a call
    // made after one failure yields 102.
    std::optional<uint32_t> inhibit(const QString& type, const QString& name) override {
        ++m_log->inhibitCalls;
        m_log->lastType = type;
        m_log->lastName = name;
        if (m_log->failNext) {
            m_log->failNext = false;
            return std::nullopt;
        }
        return 100 + static_cast<uint32_t>(m_log->inhibitCalls);
    }
    // Only records the id, so the test can see exactly which ids the manager gave back.
    void release(uint32_t id) override { m_log->released.push_back(id); }

private:
    // Shared ownership keeps the log alive after the manager destroys this inhibitor.
    std::shared_ptr<InhibitorLog> m_log;
};

class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // URLs in the order the desktop handed them to open.
    QList<QUrl> opened;

public slots:
    // A slot, because QDesktopServices::setUrlHandler invokes the handler method by its name with
    // the QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

}  // namespace

class PowerManagerTest : public QObject {
    Q_OBJECT

private slots:
    // A second preventSleep while an inhibition is held must not call inhibit again, and a second
    // allowSleep must release nothing more.
    void holdsAtMostOneInhibition() {
        auto log = std::make_shared<InhibitorLog>();
        PowerManager manager(std::make_unique<RecordingInhibitor>(log));
        manager.preventSleep(QStringLiteral("NoDisplaySleepAssertion"),
                             QStringLiteral("Processing task"));
        manager.preventSleep(QStringLiteral("NoDisplaySleepAssertion"),
                             QStringLiteral("Processing task"));
        QCOMPARE(log->inhibitCalls, 1);
        QCOMPARE(log->lastName, QStringLiteral("Processing task"));
        QVERIFY(manager.isPreventingSleep());
        // 101 is the id of the first and only inhibit call (100 + 1).
        QCOMPARE(manager.assertionID(), 101u);

        manager.allowSleep();
        manager.allowSleep();
        // A single 101 shows that the second allowSleep released nothing.
        QCOMPARE(log->released, std::vector<uint32_t>{101});
        QVERIFY(!manager.isPreventingSleep());
    }

    // A failed inhibit leaves no id, so allowSleep has nothing to release; the next preventSleep
    // asks again.
    void aFailedInhibitionIsTriedAgainAndNeverReleased() {
        auto log = std::make_shared<InhibitorLog>();
        PowerManager manager(std::make_unique<RecordingInhibitor>(log));
        log->failNext = true;
        manager.preventSleep(QStringLiteral("t"), QStringLiteral("n"));
        QVERIFY(!manager.isPreventingSleep());
        manager.allowSleep();
        QVERIFY(log->released.empty());
        manager.preventSleep(QStringLiteral("t"), QStringLiteral("n"));
        // The count is 2 because the failed first call is counted too.
        QCOMPARE(log->inhibitCalls, 2);
        QVERIFY(manager.isPreventingSleep());
    }

    // Destroying a manager that holds an inhibition releases it. Destroying one that never
    // inhibited releases nothing, so the log keeps its single entry.
    void goingAwayReleasesAHeldInhibition() {
        auto log = std::make_shared<InhibitorLog>();
        {
            PowerManager manager(std::make_unique<RecordingInhibitor>(log));
            manager.preventSleep(QStringLiteral("t"), QStringLiteral("n"));
        }
        QCOMPARE(log->released, std::vector<uint32_t>{101});
        { PowerManager manager(std::make_unique<RecordingInhibitor>(log)); }
        QCOMPARE(log->released.size(), size_t(1));
    }

    // The bus address names a socket that does not exist, so inhibit must return an empty
    // optional. The variable stays set for the rest of this process.
    void screenSaverWithoutASessionBusTakesNothing() {
        // The tests run without a desktop session; nothing may block or throw.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/marlquin-test-bus");
        ScreenSaverInhibitor inhibitor;
        QVERIFY(!inhibitor.inhibit(QStringLiteral("t"), QStringLiteral("n")));
    }

    // Empty text gives an empty URL. An absolute path becomes a file URL even when nothing exists
    // there. Text that already has a scheme is kept as written. Invalid or scheme-less text gives
    // an empty URL.
    void urlToOpen_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUrl>("expected");
        QTest::newRow("empty") << QString() << QUrl();
        // Parsed as a URL, the '#' would begin a fragment; as a path it must stay part of the file
        // name.
        QTest::newRow("path") << QStringLiteral("/tmp/a b#c")
                              << QUrl::fromLocalFile(QStringLiteral("/tmp/a b#c"));
        QTest::newRow("path to nothing") << QStringLiteral("/no/such/place")
                                         << QUrl::fromLocalFile(QStringLiteral("/no/such/place"));
        QTest::newRow("web") << QStringLiteral("https://marlquin.example/x?y=1")
                             << QUrl(QStringLiteral("https://marlquin.example/x?y=1"));
        QTest::newRow("file url") << QStringLiteral("file:///tmp/a%20b")
                                  << QUrl(QStringLiteral("file:///tmp/a%20b"));
        // The space inside the host makes the URL invalid, so nothing is returned.
        QTest::newRow("not a url") << QStringLiteral("http://exa mple.com") << QUrl();
        QTest::newRow("no scheme") << QStringLiteral("relative/path") << QUrl();
    }

    void urlToOpen() {
        QFETCH(QString, text);
        QFETCH(QUrl, expected);
        // The leading :: reaches the free function rather than this class's test slot of the same
        // name.
        QCOMPARE(::urlToOpen(text), expected);
    }

    // With handlers installed for https and file, only the path and the valid web URL reach the
    // recorder. The path arrives as a file URL, and the empty and invalid texts are dropped.
    void openUrlHandsTheDesktopOnlyWhatCanBeOpened() {
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        openUrl(QString());
        openUrl(QStringLiteral("http://exa mple.com"));
        openUrl(QStringLiteral("/tmp/folder"));
        openUrl(QStringLiteral("https://marlquin.example/marlquin.html"));
        // Handlers are removed before the comparison, so a failing QCOMPARE, which returns at
        // once, never leaves the desktop pointing at the local recorder.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/folder")),
                              QUrl(QStringLiteral("https://marlquin.example/marlquin.html"))}));
    }
};

QTEST_MAIN(PowerManagerTest)
#include "powermanager_test.moc"
