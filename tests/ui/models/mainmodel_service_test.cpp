/*
 * Drives MainModel over the real core service facade, with the real discovery and HTTPS server,
 * inside a private network namespace. PortHolder occupies a port on UDP and TCP so both parts of
 * the service fail to start. The test then frees the two protocols one at a time to watch the
 * model's retries, message box and toast. A second test sends an offer over HTTPS and answers it
 * through the box, which sends a reply to the sender's server. setUpDevice() must run under a
 * DataDirGuard before the model starts, because it writes into appDataDir().
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "bridge/expmarlquinhttpclient.h"
#include "bridge/exptransferfile.h"
#include "bridge/servermodel.h"
#include "core/records/appdatadir.h"
#include "core/records/serverinfo.h"
#include "core/records/transfertask.h"
#include "platform/uuid.h"
#include "tests/support/datadirguard.h"
#include "tests/support/localport.h"
#include "tests/support/privatenetwork.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhttpsserver.h"
#include "tests/ui/models/qtestprivatenetwork.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/kit/toastcontroller.h"
#include "ui/models/folderpicker.h"
#include "ui/models/mainmodel.h"

using namespace std::chrono_literals;

namespace {

// Holds a port for both protocols on every address, as another program would.
class PortHolder {
public:
    // Both sockets bind the same port on INADDR_ANY. The TCP one also listens so the port is taken
    // as a server's would be. If listen fails, m_tcp becomes -1 and isHeld() reports false.
    explicit PortHolder(int port)
        : m_udp(bound(SOCK_DGRAM, port)), m_tcp(bound(SOCK_STREAM, port)) {
        if (m_tcp >= 0 && ::listen(m_tcp, 1) != 0) {
            ::close(m_tcp);
            m_tcp = -1;
        }
    }
    ~PortHolder() { release(); }
    bool isHeld() const { return m_udp >= 0 && m_tcp >= 0; }
    // releaseUdp() alone frees only the UDP side, so the test can let discovery start while the
    // HTTPS server keeps failing.
    void release() {
        releaseUdp();
        close(m_tcp);
    }
    void releaseUdp() { close(m_udp); }

private:
    // Takes the descriptor by reference and resets it to -1. This lets release() and the
    // destructor both run without closing twice. ::close is qualified so it reaches the system
    // call rather than this member.
    static void close(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    static int bound(int type, int port) {
        // SOCK_CLOEXEC keeps the descriptor out of any child process.
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // Returns -1 if either socket() or bind() fails, closing any socket already opened.
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            return fd;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }

    int m_udp = -1;
    int m_tcp = -1;
};

// A device in a fresh data directory on `port`, with the shared test
// certificate (so no new 4096-bit key is made).
void setUpDevice(int port) {
    const std::string tls = MARLQUIN_TEST_TLS_DIR;
    writeTextFile(appDataDir() + "/tls_cert.pem", readTextFile(tls + "/cert.pem"));
    writeTextFile(appDataDir() + "/tls_key.pem", readTextFile(tls + "/key.pem"));
    // Saves the device record with the chosen port so the service starts on it.
    ServerInfo me = ServerInfo::me();
    me.port = port;
    QVERIFY(ServerInfo::saveMe(me));
}

}  // namespace

// The main model over the real core service: discovery and the HTTPS server,
// inside a network namespace of the test's own.
class MainModelServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MARLQUIN_QREQUIRE_PRIVATE_NETWORK(); }

    void busyPortIsReportedAndRetriedUntilTheServiceListens() {
        DataDirGuard data;
        const int port = unusedLocalPort();
        setUpDevice(port);
        auto holder = std::make_unique<PortHolder>(port);
        // Both protocols must be taken, or the failures below would not happen.
        QVERIFY(holder->isHeld());

        MessageBoxStack boxes;
        MainModel model(CoreService::facade());
        model.setMsgboxStack(&boxes);
        // A 100 ms restart delay gives many retries within each 20 s wait.
        model.setRestartDelayMs(100);
        model.startCoreService();

        // The errno of the busy port appears in both texts: after "return " in the toast, and
        // after "err:" in the box title.
        const QString busy = QString::number(EADDRINUSE);
        QTRY_COMPARE_WITH_TIMEOUT(ToastController::shared()->message(),
                                  QStringLiteral("Failed to start the core service, Server start "
                                                 "failed, return ") +
                                      busy,
                                  20000);
        // Every attempt also restarts discovery, which fails as well: one box
        // tells it, however often it repeats.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 20000);
        QCOMPARE(boxes.topTitle(), QStringLiteral("socket bind failed, err:") + busy + u'.');
        // A zero wait only checks whether the server is listening now.
        QVERIFY(!ServerModel::waitUntilListening(0ms));
        // 500 ms covers several 100 ms retries, and the count must still be one box.
        QTest::qWait(500);
        QCOMPARE(boxes.count(), 1);

        // Discovery's port comes free first: the next retry starts discovery
        // (the HTTPS server still fails and is retried), and the box goes.
        holder->releaseUdp();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 0, 20000);
        QVERIFY(!ServerModel::waitUntilListening(0ms));
        // Then the whole service starts, and no box comes back.
        holder.reset();
        // Once TCP is free too, a later retry brings the HTTPS server up.
        QTRY_VERIFY_WITH_TIMEOUT(ServerModel::waitUntilListening(0ms), 20000);
        QTest::qWait(300);
        QCOMPARE(boxes.count(), 0);
        model.stopCoreService();
        QVERIFY(!ServerModel::waitUntilListening(0ms));
    }

    void anOfferFromAPeerIsAskedAboutAndAnswered() {
        DataDirGuard data;
        TempDir saveRoot;
        const int port = unusedLocalPort();
        setUpDevice(port);
        TestHttpsServer sender;
        sender.post("/task/recv/notif", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        QVERIFY(sender.start());

        MessageBoxStack boxes;
        SimpleNavigationStack nav(std::nullopt);
        FolderPicker picker;
        MainModel model(CoreService::facade());
        model.setMsgboxStack(&boxes);
        model.setNavStack(&nav);
        model.setFolderPicker(&picker);
        model.startCoreService();
        // The offer below needs the server listening first.
        QVERIFY(ServerModel::waitUntilListening(20s));

        // The offer as the sender on `sender`'s port writes it.
        TransferTask offer;
        offer.uid = platform::newUuid();
        offer.port = sender.port();
        offer.remote_uid = platform::newUuid();
        offer.remote_name = "Laptop";
        offer.remote_type = "win";
        offer.local_uid = ServerInfo::me().uid;
        offer.from_me = 1;
        const std::vector<TransferFile> files{
            ExpTransferFile::createWithTid(offer.uid, "", "", "", "a.txt", "text/plain", 3)->p()};
        ExpMarlquinHttpClient client;
        // The offer is posted to this device's own port, as another device would send it.
        const HttpResult sent =
            client.p().request(MarlquinHttpClient::Method::Post, PeerAddr{"127.0.0.1", port, ""},
                               "/task/recv", offer.toJson(files).toJsonString());
        QCOMPARE(sent.status, 200);

        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 20000);
        QCOMPARE(boxes.topTitle(),
                 QStringLiteral(
                     "Want to start receiving 1 files sent by the device (Laptop, 127.0.0.1)?"));
        // Declining still sends an answer, which the sender receives as one "/task/recv/notif"
        // request.
        boxes.buttons()->press(0);  // "No"
        QVERIFY(sender.waitForRequests(1));
        QCOMPARE(sender.requests()[0].path, std::string("/task/recv/notif"));
        model.stopCoreService();
    }
};

MARLQUIN_QTEST_PRIVATE_NETWORK_MAIN(MainModelServiceTest)

#include "mainmodel_service_test.moc"
