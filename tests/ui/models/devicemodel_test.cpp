#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "bridge/serveritem.h"
#include "bridge/taskmgr.h"
#include "core/records/sharefile.h"
#include "core/records/transferfile.h"
#include "core/records/transfertask.h"
#include "core/util/fileurl.h"
#include "core/util/safejoin.h"
#include "platform/uuid.h"
#include "tests/support/localport.h"
#include "tests/support/tempdir.h"
#include "tests/ui/models/fakepeer.h"
#include "tests/ui/models/qtestprivatenetwork.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/models/datasourcebaseonidx.h"
#include "ui/models/devicemodel.h"
#include "ui/models/folderpicker.h"
#include "ui/models/navigationtab.h"

namespace {

constexpr int kWaitMs = 20000;

// A page's objects and the model over a device on 127.0.0.1.
struct Page {
    MessageBoxStack msgboxes;
    SimpleNavigationStack nav;
    DataSourceBaseOnIdx rows;
    FolderPicker picker;
    DeviceModel model;

    Page(int port, const std::string& pwd)
        : model(ServerItem(MarlquinUdpServer::ServerItem(
              "127.0.0.1", port,
              ServerInfo{platform::newUuid(), "Peer Laptop", pwd, "win", port}))) {
        model.setFolderPicker(&picker);
    }

    void load() { model.loadFiles(&nav, &msgboxes, &rows); }
};

std::string shareList(const std::vector<ShareFile>& files) {
    JsonValue list = JsonValue::newArray();
    for (const ShareFile& file : files) {
        list.append(file.toJson());
    }
    return list.toJsonString();
}

std::vector<ShareFile> threeShares() {
    return {ShareFile("photo.png", "file:///srv/photo.png", "image/png", "", false),
            ShareFile("notes.txt", "file:///srv/notes.txt", "text/plain", "", false),
            ShareFile("music", "file:///srv/music", "inode/directory", "", true)};
}

}  // namespace

class DeviceModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TaskMgr::globalInit(); }
    void cleanupTestCase() { TaskMgr::shutdown(); }

    void loadingListsTheSharedFiles() {
        FakePeer peer("pw");
        QVERIFY(peer.start());
        const std::vector<ShareFile> shares = threeShares();
        peer.setShareList(shareList(shares));
        Page page(peer.port(), "pw");
        QAbstractItemModelTester tester(&page.rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loading(&page.model, &DeviceModel::isLoadingChanged);
        page.load();
        // Raised on the main loop's next turn, lowered with the answer.
        QVERIFY(!page.model.isLoading());
        QTRY_COMPARE_WITH_TIMEOUT(page.rows.count(), 3, kWaitMs);
        QCOMPARE(loading.count(), 2);
        QVERIFY(!page.model.isLoading());
        QCOMPARE(page.model.fileAt(0).value(QStringLiteral("name")).toString(),
                 QStringLiteral("photo.png"));
        QCOMPARE(page.model.fileAt(2).value(QStringLiteral("uid")).toString(),
                 QString::fromStdString(shares[2].uid));
        QVERIFY(page.model.fileAt(3).isEmpty());
        QCOMPARE(peer.requestsTo("/share/files").front().header("X-PWD"), std::string("pw"));
        for (int row : {-1, 0, 2, 3}) {
            QVERIFY(!page.model.isSelected(row));
        }
        QVERIFY(!page.model.allSelected());
    }

    void anEmptyShareListGivesNoRows() {
        FakePeer peer;
        QVERIFY(peer.start());
        Page page(peer.port(), "");
        page.rows.resetRows(2);
        page.load();
        QTRY_COMPARE_WITH_TIMEOUT(page.rows.count(), 0, kWaitMs);
        QVERIFY(!page.model.allSelected());
        QVERIFY(!page.model.isSelected(0));
        QVERIFY(!page.model.isSelected(-1));
    }

    void aFailedReloadKeepsTheList() {
        auto peer = std::make_unique<FakePeer>();
        QVERIFY(peer->start());
        peer->setShareList(shareList(threeShares()));
        Page page(peer->port(), "");
        page.load();
        QTRY_COMPARE_WITH_TIMEOUT(page.rows.count(), 3, kWaitMs);
        const QList<DataItem> before = page.rows.items();
        peer.reset();
        page.load();
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 1, kWaitMs);
        QCOMPARE(page.msgboxes.top()->icon, MessageIcon::Error);
        QVERIFY(page.msgboxes.top()->title.startsWith(QStringLiteral("CURL: ")));
        QVERIFY(!page.msgboxes.top()->secondaryAction);
        QCOMPARE(page.rows.items(), before);
        QCOMPARE(page.model.fileCount(), 3);
        QVERIFY(!page.model.isLoading());
    }

    void thumbnailAddress() {
        Page page(20168, "");
        ExpShareFile file(ShareFile("photo.png", "file:///srv/photo.png", "image/png", "", false));
        const std::optional<QUrl> url = page.model.thumbUrl(file);
        QVERIFY(url.has_value());
        // The default port is written too; the type keeps its slash.
        QCOMPARE(url->toString(), QStringLiteral("https://127.0.0.1:20168/share/thumb/") +
                                      QString::fromStdString(file.uid()) +
                                      QStringLiteral("?mime=image/png"));
        file.p().uid = "../../task/recv";
        QVERIFY(!page.model.thumbUrl(file).has_value());
    }

    void selecting() {
        auto peer = std::make_unique<FakePeer>();
        QVERIFY(peer->start());
        const std::vector<ShareFile> shares = threeShares();
        peer->setShareList(shareList(shares));
        Page page(peer->port(), "");
        page.load();
        QTRY_COMPARE_WITH_TIMEOUT(page.rows.count(), 3, kWaitMs);
        QSignalSpy changes(&page.model, &DeviceModel::selectionsChanged);

        page.model.toggleSelect(1);
        QVERIFY(page.model.isSelected(1));
        page.model.toggleSelect(1);
        QVERIFY(!page.model.isSelected(1));
        page.model.toggleSelect(3);
        page.model.toggleSelect(-1);
        QCOMPARE(changes.count(), 2);
        QVERIFY(page.model.selections().isEmpty());

        // One change per file; twice leaves one entry per file.
        page.model.toggleSelect(0);
        changes.clear();
        page.model.selectAll(true);
        QCOMPARE(changes.count(), 3);
        page.model.selectAll(true);
        QCOMPARE(page.model.selections().size(), 3);
        QVERIFY(page.model.allSelected());

        // A shorter list keeps the choice, also of files no longer listed.
        peer->setShareList(shareList({shares[0]}));
        page.load();
        QTRY_COMPARE_WITH_TIMEOUT(page.rows.count(), 1, kWaitMs);
        QCOMPARE(page.model.selections().size(), 3);
        QVERIFY(page.model.isSelected(0));
        QVERIFY(!page.model.allSelected());
        page.model.selectAll(false);
        QVERIFY(page.model.selections().isEmpty());
    }

    void sendingStartsASentTask() {
        FakePeer peer("pw");
        QVERIFY(peer.start());
        TempDir dir;
        writeTextFile(dir.file("report.pdf"), "pdf");
        Page page(peer.port(), "pw");
        page.load();
        page.model.sendFiles({QUrl::fromLocalFile(QString::fromStdString(dir.file("report.pdf")))});
        QVERIFY(page.model.isLoading());
        QTRY_COMPARE_WITH_TIMEOUT(page.nav.depth(), 1, kWaitMs);
        QCOMPARE(page.nav.currentTab().toInt(), static_cast<int>(NavigationTab::Tasks));
        const auto offers = peer.requestsTo("/task/recv");
        QCOMPARE(offers.size(), size_t(1));
        const std::string tid = JsonValue::parse(offers.front().body).get("uid").toString();
        QTRY_VERIFY_WITH_TIMEOUT(TaskMgr::taskIdxByTid(tid, true) >= 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page.model.isLoading(), kWaitMs);
    }

    void aRefusedSendIsShown() {
        FakePeer peer("pw");
        QVERIFY(peer.start());
        Page page(peer.port(), "wrong");
        page.model.loadFiles(&page.nav, &page.msgboxes, &page.rows);
        // The list's own refusal first.
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 1, kWaitMs);
        page.model.sendFiles({});
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 2, kWaitMs);
        QCOMPARE(page.msgboxes.top()->title,
                 QStringLiteral("Remote error, return 401. error: Incorrect connection password."));
        QCOMPARE(page.nav.depth(), 0);
        QVERIFY(!page.model.isLoading());
    }

    void downloadingStoresAndStartsTheReceivedTask() {
        FakePeer peer("pw");
        QVERIFY(peer.start());
        // The task the device made for the request, as this side sees it.
        TransferTask offered("", 0, "local-id", "Peer Laptop", "win");
        offered.from_me = 0;
        offered.root = "file:///somewhere/else";
        std::vector<TransferFile> files{TransferFile(offered.uid, "", "file:///srv/photo.png", "",
                                                     "photo.png", "image/png", 10),
                                        TransferFile(offered.uid, "", "file:///srv/photo2.png", "",
                                                     "photo.png", "image/png", 20)};
        peer.setShareReqAnswer(200, offered.toJson(files).toJsonString());

        Page page(peer.port(), "pw");
        page.load();
        page.model.downloadSelected({QStringLiteral("id-b"), QStringLiteral("id-a")});
        QTRY_VERIFY_WITH_TIMEOUT(page.picker.pending(), kWaitMs);
        QVERIFY(!page.model.isLoading());
        const auto requests = peer.requestsTo("/share/req");
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests.front().header("X-PWD"), std::string("pw"));
        const JsonValue ids = JsonValue::parse(requests.front().body).get("fids");
        QCOMPARE(ids.length(), 2);
        QCOMPARE(ids.at(0).toString(), std::string("id-b"));

        TempDir saveDir;
        page.picker.finish(QUrl::fromLocalFile(QString::fromStdString(saveDir.path().string())));
        QCOMPARE(page.nav.depth(), 1);
        QCOMPARE(page.nav.currentTab().toInt(), static_cast<int>(NavigationTab::Tasks));

        // Stored on the receive side with the chosen folder and the device's address.
        ExpTransferTaskDb received(ExpTransferTaskDb::Direction::Receive);
        ExpTransferTask stored;
        QCOMPARE(received.taskByTaskId(offered.uid, stored), 1);
        QCOMPARE(stored.root(), fileurl::fromPath(saveDir.path().string()));
        QCOMPARE(stored.ip(), std::string("127.0.0.1"));
        QCOMPARE(stored.port(), peer.port());
        QCOMPARE(stored.pwd(), std::string("pw"));
        QCOMPARE(stored.fromMe(), 0);
        ExpTransferFileList storedFiles;
        QCOMPARE(received.filesByTaskId(offered.uid, storedFiles), 1);
        QCOMPARE(storedFiles.count(), 2);
        QVERIFY(storedFiles.p()[0].save_path != storedFiles.p()[1].save_path);
        for (const TransferFile& file : storedFiles.p()) {
            QVERIFY2(pathutil::isInside(saveDir.path().string(), file.save_path),
                     file.save_path.c_str());
        }
        QTRY_VERIFY_WITH_TIMEOUT(TaskMgr::taskIdxByTid(offered.uid, false) >= 0, kWaitMs);
        TaskMgr::stopTaskWithTid(offered.uid, false);
    }

    void aCancelledFolderChoiceLeavesNoTrace() {
        FakePeer peer;
        QVERIFY(peer.start());
        TransferTask offered("", 0, "local-id", "Peer Laptop", "win");
        offered.from_me = 0;
        peer.setShareReqAnswer(200, offered.toJson({}).toJsonString());
        Page page(peer.port(), "");
        page.load();
        page.model.downloadSelected({QStringLiteral("id-a")});
        QTRY_VERIFY_WITH_TIMEOUT(page.picker.pending(), kWaitMs);
        page.picker.cancel();
        QCOMPARE(page.msgboxes.count(), 0);
        QCOMPARE(page.nav.depth(), 0);
        ExpTransferTask stored;
        QVERIFY(ExpTransferTaskDb(ExpTransferTaskDb::Direction::Receive)
                    .taskByTaskId(offered.uid, stored) != 1);
    }

    void aRefusedShareRequestIsShown() {
        FakePeer peer;
        QVERIFY(peer.start());
        peer.setShareReqAnswer(403, "Sharing is off.");
        Page page(peer.port(), "");
        page.load();
        page.model.downloadSelected({QStringLiteral("id-a")});
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 1, kWaitMs);
        QCOMPARE(page.msgboxes.top()->title, QStringLiteral("Sharing is off."));
        QVERIFY(!page.picker.pending());
        QVERIFY(!page.model.isLoading());
    }

    void aModelGoneBeforeTheAnswerChangesNothing() {
        TestHttpsServer slow;
        slow.silent("/share/files");
        QVERIFY(slow.start());
        MessageBoxStack msgboxes;
        SimpleNavigationStack nav;
        DataSourceBaseOnIdx rows;
        auto model = std::make_unique<DeviceModel>(ServerItem(MarlquinUdpServer::ServerItem(
            "127.0.0.1", slow.port(), ServerInfo{platform::newUuid(), "Slow", "", "mac", 1})));
        model->loadFiles(&nav, &msgboxes, &rows);
        // The request goes out from the main loop's next turn.
        QTRY_COMPARE_WITH_TIMEOUT(slow.requests().size(), size_t(1), kWaitMs);
        model.reset();
        slow.releaseHeld();
        QTest::qWait(500);
        QCOMPARE(msgboxes.count(), 0);
        QCOMPARE(rows.count(), 0);
    }
};

MARLQUIN_QTEST_PRIVATE_NETWORK_MAIN(DeviceModelTest)
#include "devicemodel_test.moc"
