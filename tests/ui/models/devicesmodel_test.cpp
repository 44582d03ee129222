/*
 * Tests the devices list data source and the devices model against the process-wide device table,
 * the global task engine, real UDP discovery and local fake peers. Each DevicesDataSource reads
 * the table on a notice and keeps its own copy, so the tests wait with QTRY for readings that run
 * later. DevicesModel is wired to a Window's message-box stack, navigation stack and rows before
 * it acts; its connects and sends then reach a FakePeer or TestHttpsServer over HTTP. Slots run in
 * declaration order and share the table and engine, so entries saved by one test stay visible to
 * the next.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "bridge/expserverinfo.h"
#include "bridge/serveritem.h"
#include "bridge/servermodel.h"
#include "bridge/taskmgr.h"
#include "core/discovery/marlquinudpserver.h"
#include "platform/uuid.h"
#include "tests/support/localport.h"
#include "tests/support/tempdir.h"
#include "tests/ui/models/fakepeer.h"
#include "tests/ui/models/qtestprivatenetwork.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/models/datasourcebaseonidx.h"
#include "ui/models/devicesdatasource.h"
#include "ui/models/devicesmodel.h"
#include "ui/models/navigationtab.h"
#include "ui/models/serveritemvariant.h"

namespace {

// Upper bound for every QTRY wait; each polls and returns as soon as its condition holds, so this
// much time is spent only when a check fails.
constexpr int kWaitMs = 20000;
const QString kLocalhost = QStringLiteral("127.0.0.1");

// The device table entry for `ip`:`port`, if any.
std::optional<ServerItem> tableEntry(const std::string& ip, int32_t port) {
    // Scans the whole table and returns the first entry matching both address and port; the port
    // alone is not enough, because entries from earlier tests share the table.
    for (const ServerItem& item : ServerModel::devices()) {
        if (item.ip() == ip && item.port() == port) {
            return item;
        }
    }
    return std::nullopt;
}

// Presses the "OK" of the box on top, as the kit's view does: the box goes
// first, then its action runs.
void pressOk(MessageBoxStack& stack) {
    // The box is copied before pop discards it, and its action runs only after the pop. A prompt
    // or box the action opens then lands on a stack without the old box, as the password loop test
    // expects.
    const std::optional<MessageBox> box = stack.top();
    QVERIFY(box.has_value());
    stack.pop();
    // Fails here instead of calling an empty std::function, which would throw.
    QVERIFY(static_cast<bool>(box->primaryAction));
    box->primaryAction();
}

// The window's objects a page hands its model.
struct Window {
    MessageBoxStack msgboxes;
    SimpleNavigationStack nav;
    DataSourceBaseOnIdx rows;

    // As the page declares its model: collaborators set, then one load.
    void show(DevicesModel& model) {
        model.setMsgboxStack(&msgboxes);
        model.setNavStack(&nav);
        model.setDs(&rows);
        // The load fills `rows` with one row per listed device plus one more, which the refresh
        // test checks as table size + 1.
        model.refreshDevices();
    }
};

// Sends one discovery message from 127.0.0.1 to the device's own port.
bool announce(const ServerInfo& peer, const std::string& msg, int port) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into child processes. Any failure to open, or
    // a short send, returns false so the caller's QVERIFY fails.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The port is narrowed to 16 bits in network byte order; callers pass only the port returned
    // by startDiscoveryOnFreePort.
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // The datagram is built with the discovery server's own formatter, so its layout matches what
    // the listener parses. In the tests, "server" adds the device and "bye" removes it.
    const std::string text = MarlquinUdpServer::makeMessage(msg, peer);
    const ssize_t sent = ::sendto(fd, text.data(), text.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    ::close(fd);
    // A true result means only that the kernel took the whole datagram. UDP gives no delivery
    // guarantee, which is why the flood test resends inside its QTRY.
    return sent == static_cast<ssize_t>(text.size());
}

// Starts the core service's discovery on a free port of the test's own
// network; the port, or 0 when none was free.
int startDiscoveryOnFreePort() {
    // The free port is written into the own record before the service starts, and the same number
    // is returned so announce can target it.
    const int port = unusedLocalPort();
    ServerInfo me = ServerInfo::me();
    me.port = port;
    // Returns 0 both when no port was free and when the record could not be saved; every caller
    // checks for port > 0.
    if (port <= 0 || !ServerInfo::saveMe(me)) {
        return 0;
    }
    // The only callback given logs the failure text; the other four arguments are left empty.
    ServerModel::startOnUdpFailed([](const std::string& text) { qWarning("%s", text.c_str()); }, {},
                                  {}, {}, {});
    return port;
}

// Reads the source's own list, not the table. The result becomes true only after the source has
// taken a reading that includes the device.
bool lists(const DevicesDataSource& source, const std::string& uid) {
    for (const ServerItem& item : source.devices()) {
        if (item.server().uid() == uid) {
            return true;
        }
    }
    return false;
}

// Each file gets distinct contents, and the URLs keep the order of `names`; the offer test relies
// on this when it expects a.txt as the first file.
QList<QUrl> writeFiles(const TempDir& dir, const QStringList& names) {
    QList<QUrl> urls;
    for (const QString& name : names) {
        const std::string path = dir.file(name.toStdString());
        writeTextFile(path, "contents of " + name.toStdString());
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    return urls;
}

}  // namespace

// Counts are compared with ServerModel::devices().size() read at check time, not with fixed
// numbers, because every slot adds to the same table.
class DevicesModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Started tasks go to the real engine, whose table the tests read.
        TaskMgr::globalInit();
    }

    // The engine is global: it is shut down once after all slots, not between them.
    void cleanupTestCase() { TaskMgr::shutdown(); }

    // Runs first, while nothing has entered the process's device table.
    void emptyTableStillCallsUpdate() {
        // Even with zero rows a reading reports one update. An out-of-range tileAt yields an empty
        // map, not a failure.
        QVERIFY(ServerModel::devices().empty());
        DevicesDataSource source;
        int updates = 0;
        source.setOnUpdate([&] { ++updates; });
        source.onDevicesChanged();
        // QTRY is needed because onDevicesChanged only posts the reading; the readings test below
        // shows the count changes later.
        QTRY_COMPARE_WITH_TIMEOUT(updates, 1, kWaitMs);
        QCOMPARE(source.count(), 0);
        QVERIFY(source.tileAt(0).isEmpty());
    }

    // Three direct calls give three readings, with no merging. The callback is set after all three
    // calls yet sees every reading, so each reading looks up the callback when it runs. Example:
    // with N entries before the save, total is N+1 and countsSeen is {N+1, N+1, N+1}.
    void everyNoticeReadsTheWholeListAgain() {
        DevicesDataSource source;
        QList<int> countsSeen;
        source.onDevicesChanged();
        source.onDevicesChanged();
        // Entered before the posted readings run: all of them see it.
        ServerModel::saveItemWithIp(
            "10.9.8.7", 20168,
            ExpServerInfo(ServerInfo{platform::newUuid(), "Tablet", "", "android", 20168}));
        source.onDevicesChanged();
        source.setOnUpdate([&] { countsSeen.append(source.count()); });
        QTRY_COMPARE_WITH_TIMEOUT(countsSeen.size(), 3, kWaitMs);
        const int total = static_cast<int>(ServerModel::devices().size());
        QCOMPARE(countsSeen, (QList<int>{total, total, total}));

        // Relies on the newly saved entry being the last row. The tile carries the address without
        // the port, and the os string turned into an icon name.
        const QVariantMap tile = source.tileAt(total - 1);
        QCOMPARE(tile.value(QStringLiteral("name")).toString(), QStringLiteral("Tablet"));
        QCOMPARE(tile.value(QStringLiteral("iconName")).toString(),
                 QStringLiteral("android-device"));
        QCOMPARE(tile.value(QStringLiteral("addressText")).toString(), QStringLiteral("10.9.8.7"));
    }

    void withoutUpdateCallbackTheListIsStillReplaced() {
        DevicesDataSource source;
        // The devicesChanged signal fires even when no update callback is set, so QML bindings
        // still refresh.
        QSignalSpy changed(&source, &DevicesDataSource::devicesChanged);
        source.onDevicesChanged();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, kWaitMs);
        QCOMPARE(source.count(), static_cast<int>(ServerModel::devices().size()));
    }

    // The source is destroyed while its reading is still posted. Posted work runs in order, so
    // once the later marker's reading has run, the first one has had its turn; updates staying 0
    // shows it was dropped.
    void readingPostedForAGoneSourceDoesNothing() {
        int updates = 0;
        auto source = std::make_unique<DevicesDataSource>();
        source->setOnUpdate([&] { ++updates; });
        source->onDevicesChanged();
        source.reset();
        // A reading posted after it, for a live source, marks when the first
        // one would have run.
        DevicesDataSource marker;
        QSignalSpy markerChanged(&marker, &DevicesDataSource::devicesChanged);
        marker.onDevicesChanged();
        QTRY_COMPARE_WITH_TIMEOUT(markerChanged.count(), 1, kWaitMs);
        QCOMPARE(updates, 0);
    }

    void discoveryNoticesReachTheList() {
        // Binds a real UDP port, so the test needs the private network that the main macro sets
        // up.
        MARLQUIN_QREQUIRE_PRIVATE_NETWORK();
        const int port = startDiscoveryOnFreePort();
        QVERIFY(port > 0);

        // No onDevicesChanged call is made here: discovery notices alone must make this source
        // read the table again.
        DevicesDataSource source;
        const ServerInfo peer{platform::newUuid(), "Announced Phone", "", "ios", 20168};
        QVERIFY(announce(peer, "server", port));
        QTRY_VERIFY_WITH_TIMEOUT(lists(source, peer.uid), kWaitMs);
        QVERIFY(announce(peer, "bye", port));
        QTRY_VERIFY_WITH_TIMEOUT(!lists(source, peer.uid), kWaitMs);
        // Stops discovery so the next discovery test can start it again on another free port.
        ServerModel::stop();
    }

    // 2000 "bye" messages for unknown uids, each a notice, must produce far fewer than one reading
    // apiece; this checks that notices from discovery are merged, unlike direct calls.
    void aFloodOfDiscoveryNoticesMakesFewReadings() {
        MARLQUIN_QREQUIRE_PRIVATE_NETWORK();
        const int port = startDiscoveryOnFreePort();
        QVERIFY(port > 0);

        DevicesDataSource source;
        int readings = 0;
        source.setOnUpdate([&] { ++readings; });
        // A "bye" is reported whether its device was listed or not: each is a notice.
        constexpr int kNotices = 2000;
        for (int i = 0; i < kNotices; ++i) {
            QVERIFY(
                announce(ServerInfo{platform::newUuid(), "Fake", "", "ios", 20168}, "bye", port));
        }
        // The last notice is read too, however many came before it.
        const ServerInfo last{platform::newUuid(), "Last", "", "ios", 20168};
        // The comma operator resends the "server" message on each poll, discards announce's result
        // and yields lists(). A datagram dropped during the flood is therefore retried until
        // kWaitMs.
        QTRY_VERIFY_WITH_TIMEOUT((announce(last, "server", port), lists(source, last.uid)),
                                 kWaitMs);
        // About one reading per least interval while the notices came.
        QVERIFY2(readings < 100, qPrintable(QString::number(readings)));
        ServerModel::stop();
    }

    // Before the stacks are set, connectDevice neither starts loading nor sends a request. The
    // later page's single request to "/" proves the first one queued nothing, and `called` stays
    // false.
    void connectBeforeTheStacksAreHandedOverDoesNothing() {
        FakePeer peer;
        QVERIFY(peer.start());
        DevicesModel model;
        bool called = false;
        model.connectDevice(true, kLocalhost, peer.port(), QString(),
                            [&](const ExpServerInfo&) { called = true; });
        QVERIFY(!model.isLoading());
        // A request made by a later page shows that none was queued before.
        Window window;
        DevicesModel later;
        window.show(later);
        bool laterCalled = false;
        later.connectDevice(true, kLocalhost, peer.port(), QString(),
                            [&](const ExpServerInfo&) { laterCalled = true; });
        QTRY_VERIFY_WITH_TIMEOUT(laterCalled, kWaitMs);
        QCOMPARE(peer.server().requestsTo("/").size(), size_t(1));
        QVERIFY(!called);
    }

    void acceptedConnectionEntersTheDeviceAsReached() {
        FakePeer peer;
        QVERIFY(peer.start());
        Window window;
        DevicesModel model;
        window.show(model);
        // Counts isLoading changes: one when the connect starts, one when it ends, so 2.
        QSignalSpy loading(&model, &DevicesModel::isLoadingChanged);
        std::optional<ExpServerInfo> received;
        model.connectDevice(true, kLocalhost, peer.port(), QStringLiteral("typed"),
                            [&](const ExpServerInfo& info) { received = info; });
        // Loading is set synchronously inside connectDevice, before any answer.
        QVERIFY(model.isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), kWaitMs);
        QVERIFY(!model.isLoading());
        QCOMPARE(loading.count(), 2);

        // The port used to reach it, not the one it announces; the typed password.
        QCOMPARE(received->uid(), peer.record().uid);
        QCOMPARE(received->name(), peer.record().name);
        QCOMPARE(received->port(), peer.port());
        QCOMPARE(received->pwd(), std::string("typed"));
        // The table entry is keyed by the address and port used to reach the peer, and it stores
        // the typed password.
        const std::optional<ServerItem> entry = tableEntry("127.0.0.1", peer.port());
        QVERIFY(entry.has_value());
        QCOMPARE(entry->server().uid(), peer.record().uid);
        QCOMPARE(entry->server().pwd(), std::string("typed"));
        QCOMPARE(window.msgboxes.count(), 0);
    }

    void refusedPasswordLoopsThroughThePrompt() {
        // The peer accepts only this password. An empty QString sends an empty X-PWD header, which
        // is refused.
        FakePeer peer("s3cret");
        QVERIFY(peer.start());
        Window window;
        DevicesModel model;
        window.show(model);
        std::optional<ExpServerInfo> received;
        model.connectDevice(true, kLocalhost, peer.port(), QString(),
                            [&](const ExpServerInfo& info) { received = info; });

        // First try refused: the prompt, no box.
        QTRY_VERIFY_WITH_TIMEOUT(model.showPwdRequest(), kWaitMs);
        QVERIFY(model.pwdRequestPending());
        QCOMPARE(window.msgboxes.count(), 0);

        // A wrong password: the prompt closes, then the warning box.
        model.submitPasswordRequest(QStringLiteral("wrong"));
        QVERIFY(!model.showPwdRequest());
        QVERIFY(!model.pwdRequestPending());
        QTRY_COMPARE_WITH_TIMEOUT(window.msgboxes.count(), 1, kWaitMs);
        QCOMPARE(window.msgboxes.top()->icon, MessageIcon::Warning);
        QCOMPARE(window.msgboxes.top()->title, QStringLiteral("Incorrect connection password."));
        QVERIFY(!window.msgboxes.top()->secondaryAction);
        QVERIFY(!model.showPwdRequest());

        // Its OK opens the prompt again; the right password connects.
        pressOk(window.msgboxes);
        // Reopened synchronously by the box's action: no QTRY is needed.
        QVERIFY(model.showPwdRequest());
        QVERIFY(model.pwdRequestPending());
        model.submitPasswordRequest(QStringLiteral("s3cret"));
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), kWaitMs);
        QCOMPARE(received->pwd(), std::string("s3cret"));
        QCOMPARE(window.msgboxes.count(), 0);

        std::vector<std::string> sent;
        for (const auto& request : peer.server().requestsTo("/")) {
            sent.push_back(request.header("X-PWD"));
        }
        // Three requests reach "/": the empty first try, the wrong password and the right one, in
        // that order.
        QCOMPARE(sent, (std::vector<std::string>{"", "wrong", "s3cret"}));
    }

    // When an error callback is given, a refusal goes to it once: neither the prompt nor a box
    // appears.
    void refusedPasswordGoesToTheErrorCallbackWhenGiven() {
        FakePeer peer("s3cret");
        QVERIFY(peer.start());
        Window window;
        DevicesModel model;
        window.show(model);
        int errors = 0;
        bool ok = false;
        model.connectDevice(
            true, kLocalhost, peer.port(), QStringLiteral("nope"),
            [&](const ExpServerInfo&) { ok = true; }, [&] { ++errors; });
        QTRY_COMPARE_WITH_TIMEOUT(errors, 1, kWaitMs);
        QVERIFY(!ok);
        QVERIFY(!model.showPwdRequest());
        QCOMPARE(window.msgboxes.count(), 0);
    }

    // `kind` selects the failure: 0 is a 500 with "boom", 1 a port nobody listens on, 2 a port of
    // 4294967296, 3 a server that stays silent, 4 a 4000-byte body and 5 a 1 MiB body. Each
    // expected title is the fixed prefix joined directly to the client's text.
    void otherFailuresShowTheClientText_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expectedStart");
        QTest::newRow("server error") << 0 << QStringLiteral("Device connection failed.boom");
        QTest::newRow("nobody listening") << 1 << QStringLiteral("Device connection failed.CURL: ");
        QTest::newRow("port beyond 32 bits")
            << 2 << QStringLiteral("Device connection failed.Invalid port.");
        // Given up at the request's limit: the overlay goes with it.
        QTest::newRow("a silent device")
            << 3 << QStringLiteral("Device connection failed.CURL: Timeout was reached");
        // Only what a box shows of a long error text.
        QTest::newRow("a long error text")
            << 4
            << QStringLiteral("Device connection failed.") + QString(999, u'e') + QChar(0x2026);
        // A device's answer is read only up to a record's bound.
        QTest::newRow("an answer beyond a record's bound")
            << 5
            << QStringLiteral(
                   "Device connection failed.CURL: the answer is larger than 4096 bytes.");
    }
    void otherFailuresShowTheClientText() {
        QFETCH(int, kind);
        QFETCH(QString, expectedStart);
        TestHttpsServer broken;
        if (kind == 3) {
            broken.silent("/");
        } else {
            broken.get("/", [kind](const httplib::Request&, httplib::Response& res) {
                res.status = 500;
                // For row 5, size_t{1} << 20 is 1048576 bytes, well past the 4096-byte bound.
                const size_t bytes = kind == 4 ? 4000 : kind == 5 ? size_t{1} << 20 : 0;
                res.set_content(bytes > 0 ? std::string(bytes, 'e') : "boom", "text/plain");
            });
        }
        QVERIFY(broken.start());
        // int64_t lets 4294967296 reach connectDevice unchanged. For row 1 the started server is
        // not used: the freshly picked port has no listener.
        const int64_t port = kind == 1   ? unusedLocalPort()
                             : kind == 2 ? 4294967296LL
                                         : broken.port();

        Window window;
        DevicesModel model;
        if (kind == 3) {
            // A 300 ms limit makes the silent row fail through the timeout, long before kWaitMs;
            // it is set before the model is shown.
            model.setRequestTimeLimitMs(300);
        }
        window.show(model);
        bool called = false;
        model.connectDevice(
            true, kLocalhost, port, QString(), [&](const ExpServerInfo&) { called = true; },
            [&] { called = true; });
        QVERIFY(model.isLoading());
        QTRY_COMPARE_WITH_TIMEOUT(window.msgboxes.count(), 1, kWaitMs);
        const MessageBox box = *window.msgboxes.top();
        QCOMPARE(box.icon, MessageIcon::Error);
        QVERIFY2(box.title.startsWith(expectedStart), qPrintable(box.title.left(200)));
        // Only row 4 is held to its expected length; for every other row `kind != 4` makes this
        // pass.
        QVERIFY(box.title.size() <= expectedStart.size() || kind != 4);
        QCOMPARE(box.primaryBtn, QStringLiteral("OK"));
        QVERIFY(!box.secondaryAction);
        QVERIFY(!model.isLoading());
        QVERIFY(!called);
        // No table entry after a failure. Row 2 is exempt because narrowing 4294967296 to int32_t
        // yields 0, so that lookup does not test the connection.
        QVERIFY(!tableEntry("127.0.0.1", static_cast<int32_t>(port)).has_value() || kind == 2);
    }

    // A device chooses its own name: its tile shows it cut.
    void aLongDeviceNameIsCutOnItsTile() {
        // 5000 characters are cut to 99 plus an ellipsis, 100 in all. The row is found by address
        // because earlier tests' devices share the list.
        const std::string longName(5000, 'n');
        ExpServerInfo info;
        info.p() = ServerInfo{platform::newUuid(), longName, "", "win", 20170};
        ServerModel::saveItemWithIp("127.0.0.9", 20170, info);
        DevicesDataSource source;
        source.onDevicesChanged();
        QTRY_VERIFY(source.count() > 0);
        bool found = false;
        for (int row = 0; row < source.count(); ++row) {
            if (source.tileAt(row).value(QStringLiteral("ip")).toString() ==
                QStringLiteral("127.0.0.9")) {
                found = true;
                QCOMPARE(source.tileAt(row).value(QStringLiteral("name")).toString(),
                         QString(99, u'n') + QChar(0x2026));
            }
        }
        QVERIFY(found);
    }

    void sendingStartsTheTaskAndShowsTheTasksPage() {
        FakePeer peer("s3cret");
        QVERIFY(peer.start());
        TempDir files;
        const QList<QUrl> urls =
            writeFiles(files, {QStringLiteral("a.txt"), QStringLiteral("b.png")});
        Window window;
        DevicesModel model;
        window.show(model);

        // Dropped without the password: the prompt, then the send with it.
        model.sendFilesToDevice(kLocalhost, peer.port(), QString(), urls);
        QTRY_VERIFY_WITH_TIMEOUT(model.showPwdRequest(), kWaitMs);
        model.submitPasswordRequest(QStringLiteral("s3cret"));
        // Success pushes exactly one page, under the Tasks tab.
        QTRY_COMPARE_WITH_TIMEOUT(window.nav.depth(), 1, kWaitMs);
        QCOMPARE(window.nav.currentTab().toInt(), static_cast<int>(NavigationTab::Tasks));
        QVERIFY(!model.isLoading());
        QCOMPARE(window.msgboxes.count(), 0);

        const auto offers = peer.server().requestsTo("/task/recv");
        QCOMPARE(offers.size(), size_t(1));
        QCOMPARE(offers.front().header("X-PWD"), std::string("s3cret"));
        // The offer body is JSON: its uid is the task id in the engine, and its files follow the
        // URL order, with the mime type derived from the extension.
        const JsonValue offer = JsonValue::parse(offers.front().body);
        const std::string tid = offer.get("uid").toString();
        QCOMPARE(offer.get("files").length(), 2);
        QCOMPARE(offer.get("files").at(0).get("file_name").toString(), std::string("a.txt"));
        QCOMPARE(offer.get("files").at(1).get("mime").toString(), std::string("image/png"));
        // Started as a sent task in the engine.
        QTRY_VERIFY_WITH_TIMEOUT(TaskMgr::taskIdxByTid(tid, true) >= 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(TaskMgr::taskAtIdx(TaskMgr::taskIdxByTid(tid, true))->running,
                                 kWaitMs);
    }

    void refusedOfferIsShownAndStartsNothing() {
        FakePeer peer;
        QVERIFY(peer.start());
        // The peer refuses the offer with 500. The box title carries the status and the peer's
        // text, and neither the navigation stack nor the engine's task count changes.
        peer.setTaskRecvStatus(500);
        TempDir files;
        Window window;
        DevicesModel model;
        window.show(model);
        const int tasksBefore = TaskMgr::taskCount();
        model.sendFilesToDevice(kLocalhost, peer.port(), QString(),
                                writeFiles(files, {QStringLiteral("c.txt")}));
        QTRY_COMPARE_WITH_TIMEOUT(window.msgboxes.count(), 1, kWaitMs);
        QCOMPARE(window.msgboxes.top()->icon, MessageIcon::Error);
        QCOMPARE(window.msgboxes.top()->title,
                 QStringLiteral("Remote error, return 500. error: The task was not taken."));
        QCOMPARE(window.nav.depth(), 0);
        QVERIFY(!model.isLoading());
        QCOMPARE(TaskMgr::taskCount(), tasksBefore);
    }

    void aModelGoneBeforeItsAnswerHearsNothing() {
        TestHttpsServer slow;
        slow.silent("/");
        QVERIFY(slow.start());
        Window window;
        bool called = false;
        auto model = std::make_unique<DevicesModel>();
        window.show(*model);
        model->connectDevice(
            true, kLocalhost, slow.port(), QString(), [&](const ExpServerInfo&) { called = true; },
            [&] { called = true; });
        // The server holds the request; the model is destroyed while it waits and only then is the
        // answer released.
        QVERIFY(slow.waitForRequests(1));
        model.reset();
        slow.releaseHeld();
        // The answer (an empty 200) arrives at a model that is gone.
        QTest::qWait(500);
        QVERIFY(!called);
        QCOMPARE(window.msgboxes.count(), 0);
    }

    void refreshShowsTheOwnDeviceAndOneRowPerDevicePlusOne() {
        ServerInfo me = ServerInfo::me();
        me.name = "My Desk";
        me.pwd = "open sesame";
        QVERIFY(ServerInfo::saveMe(me));
        Window window;
        // Checks the rows model's structural rules on every change the refresh causes and reports
        // breaches as test failures.
        QAbstractItemModelTester tester(&window.rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        DevicesModel model;
        window.show(model);
        QCOMPARE(model.name(), QStringLiteral("My Desk"));
        QCOMPARE(model.pwd(), QStringLiteral("open sesame"));
        QCOMPARE(model.icon(), QStringLiteral("mac-device"));
        QCOMPARE(model.ip(), QString::fromStdString(ServerModel::ip()));
        // One row per device plus the own device's row.
        QTRY_COMPARE_WITH_TIMEOUT(window.rows.count(),
                                  static_cast<int>(ServerModel::devices().size()) + 1, kWaitMs);
        QCOMPARE(model.devices()->count() + 1, window.rows.count());
    }

    void openingADeviceShowsItsPageUnderTheDevicesTab() {
        FakePeer peer;
        QVERIFY(peer.start());
        // Known with an old record, as a discovered device would be.
        ServerModel::saveItemWithIp("127.0.0.1", peer.port(),
                                    ExpServerInfo(ServerInfo{"old", "Old Name", "", "mac", 1}));
        Window window;
        DevicesModel model;
        window.show(model);
        QTRY_COMPARE_WITH_TIMEOUT(window.rows.count(), model.devices()->count() + 1, kWaitMs);
        int row = -1;
        // The table order is not fixed, so the row is found by port; if several match, the last
        // one wins.
        for (int i = 0; i < model.devices()->count(); ++i) {
            if (model.devices()->deviceAt(i)->port() == peer.port()) {
                row = i;
            }
        }
        QVERIFY(row >= 0);
        model.openDevice(row);
        QTRY_COMPARE_WITH_TIMEOUT(window.nav.depth(), 1, kWaitMs);
        const IdentifiedView page = window.nav.pages().front();
        QCOMPARE(page.tab.toInt(), static_cast<int>(NavigationTab::Devices));
        QVERIFY(page.view.toUrl().toString().endsWith(QStringLiteral("/MacOSDeviceView.qml")));
        const ServerItem device =
            page.properties.value(QStringLiteral("device")).value<ServerItem>();
        QCOMPARE(device.server().uid(), peer.record().uid);
        QCOMPARE(device.server().name(), peer.record().name);
        QCOMPARE(device.port(), peer.port());
    }

    void addingADeviceByHand() {
        FakePeer peer("s3cret");
        QVERIFY(peer.start());
        Window window;
        DevicesModel model;
        window.show(model);
        model.setShowAddDeviceForm(true);

        // Refused: the warning, and the form stays.
        model.connectManualDevice(kLocalhost, peer.port(), QStringLiteral("guess"));
        QTRY_COMPARE_WITH_TIMEOUT(window.msgboxes.count(), 1, kWaitMs);
        QCOMPARE(window.msgboxes.top()->icon, MessageIcon::Warning);
        QCOMPARE(window.msgboxes.top()->title, QStringLiteral("Incorrect connection password."));
        QVERIFY(model.showAddDeviceForm());
        QVERIFY(!model.showPwdRequest());
        pressOk(window.msgboxes);
        QVERIFY(!model.showPwdRequest());

        // Taken: the form closes and the list, read again, has the device.
        model.connectManualDevice(kLocalhost, peer.port(), QStringLiteral("s3cret"));
        // Success closes the form; the list, read again, must contain the device with the peer's
        // uid at its port.
        QTRY_VERIFY_WITH_TIMEOUT(!model.showAddDeviceForm(), kWaitMs);
        auto listed = [&] {
            for (const ServerItem& item : model.devices()->devices()) {
                if (item.port() == peer.port() && item.server().uid() == peer.record().uid) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), kWaitMs);
        QCOMPARE(window.rows.count(), model.devices()->count() + 1);
    }

    void confirmingThePromptWithoutAStepOnlyClosesIt() {
        Window window;
        DevicesModel model;
        window.show(model);
        // The prompt is opened by hand with no step waiting on it: submitting only closes it,
        // without loading or a box.
        model.setShowPwdRequest(true);
        model.submitPasswordRequest(QStringLiteral("anything"));
        QVERIFY(!model.showPwdRequest());
        QVERIFY(!model.isLoading());
        QCOMPARE(window.msgboxes.count(), 0);
    }

    void lanHelpNeedsTheStacks() {
        DevicesModel model;
        // Made before any stacks are set; this call must push nothing and must not crash. Only the
        // call after show adds the Info box.
        model.showLanHelp();
        Window window;
        window.show(model);
        model.showLanHelp();
        QCOMPARE(window.msgboxes.count(), 1);
        QCOMPARE(window.msgboxes.top()->icon, MessageIcon::Info);
        QVERIFY(window.msgboxes.top()->title.startsWith(
            QStringLiteral("If no local area network available")));
    }
};

// Supplies main for this class under the private-network setup; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
MARLQUIN_QTEST_PRIVATE_NETWORK_MAIN(DevicesModelTest)
#include "devicesmodel_test.moc"
