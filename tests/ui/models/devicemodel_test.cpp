/*
 * Tests DeviceModel, the model behind a device's page, against a FakePeer or a TestHttpsServer on
 * 127.0.0.1. A Page holds the stacks, the row source and the folder picker the model reports to.
 * load() sets them and asks for the device's share list, which fills the rows or, on failure,
 * shows an error box and keeps the old rows. Sending posts to the peer's /task/recv route and
 * downloading posts to /share/req. A download answer must describe a task the asked device sends
 * here and fit an offer's bounds; only then is a folder asked for, the task stored on the receive
 * side off the main thread and started, and the Tasks tab pushed. isLoading covers each request
 * and store, every request gives up at a time limit, and TaskMgr is set up once for the whole test
 * case.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <cstdlib>
#include <filesystem>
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

using namespace Qt::StringLiterals;

namespace {

// Upper bound for each QTRY wait on the peer's answers and on background work.
constexpr int kWaitMs = 20000;

// A page's objects and the model over a device on 127.0.0.1.
struct Page {
    MessageBoxStack msgboxes;
    SimpleNavigationStack nav;
    DataSourceBaseOnIdx rows;
    FolderPicker picker;
    // Declared last, so it is destroyed first, before the stacks, rows and picker it points to.
    DeviceModel model;

    // `uid` is the device's id as connecting to it found it.
    Page(int port, const std::string& pwd, const std::string& uid = platform::newUuid())
        : model(ServerItem(MarlquinUdpServer::ServerItem(
              "127.0.0.1", port, ServerInfo{uid, "Peer Laptop", pwd, "win", port}))) {
        // The picker is set here and not in load(), so each download test can answer the model's
        // folder request through page.picker.
        model.setFolderPicker(&picker);
    }

    // The uid given at construction, read back through the model. A share answer must name it as
    // the sender.
    std::string deviceUid() const { return model.device().server().uid(); }

    // As the page declares its model: collaborators set, then one load.
    void load() {
        model.setNavStack(&nav);
        model.setMsgboxStack(&msgboxes);
        model.setDs(&rows);
        model.loadFiles();
    }
};

// Builds the JSON array body a peer returns from /share/files.
std::string shareList(const std::vector<ShareFile>& files) {
    JsonValue list = JsonValue::newArray();
    for (const ShareFile& file : files) {
        list.append(file.toJson());
    }
    return list.toJsonString();
}

// Two files and one folder, the folder flagged by its last argument and an inode/directory type.
std::vector<ShareFile> threeShares() {
    return {ShareFile("photo.png", "file:///srv/photo.png", "image/png", "", false),
            ShareFile("notes.txt", "file:///srv/notes.txt", "text/plain", "", false),
            ShareFile("music", "file:///srv/music", "inode/directory", "", true)};
}

// True only when the receive database holds the task; taskByTaskId returns 1 on a hit.
bool isStoredAsReceived(const std::string& tid) {
    ExpTransferTask stored;
    return ExpTransferTaskDb(ExpTransferTaskDb::Direction::Receive).taskByTaskId(tid, stored) == 1;
}

// A file or folder in the data directory of the test binary.
std::string dataDirFile(const std::string& name) {
    // MARLQUIN_DATA_DIR must be set in the environment, since the store and the bookmarks under
    // test live below it.
    return std::string(std::getenv("MARLQUIN_DATA_DIR")) + "/" + name;
}

size_t entriesIn(const std::string& folder) {
    // Errors are ignored, so a folder that is missing counts as 0 entries.
    std::error_code ignored;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ignored);
         it != std::filesystem::directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

// While it lives the store of received tasks cannot be written: its folder
// is a file. The folder comes back afterwards.
class BlockedReceiveStore {
public:
    BlockedReceiveStore() : m_store(dataDirFile("tasks_recv")) {
        std::error_code ignored;
        // The real folder is moved aside, ignoring errors so a missing folder is fine, and a file
        // takes its name.
        std::filesystem::rename(m_store, m_store + ".aside", ignored);
        writeTextFile(m_store, "not a folder");
    }
    ~BlockedReceiveStore() {
        std::error_code ignored;
        // Removing the blocking file first frees the name, so the rename can put the folder back.
        std::filesystem::remove(m_store, ignored);
        std::filesystem::rename(m_store + ".aside", m_store, ignored);
    }

private:
    const std::string m_store;
};

}  // namespace

class DeviceModelTest : public QObject {
    Q_OBJECT

private slots:
    // Sending and downloading register tasks with TaskMgr, which is set up once here and shut down
    // after the last test.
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
        // Exactly two changes: one raising the flag and one lowering it.
        QCOMPARE(loading.count(), 2);
        QVERIFY(!page.model.isLoading());
        QCOMPARE(page.model.fileAt(0).value(QStringLiteral("name")).toString(),
                 QStringLiteral("photo.png"));
        QCOMPARE(page.model.fileAt(2).value(QStringLiteral("uid")).toString(),
                 QString::fromStdString(shares[2].uid));
        // Past the last row, fileAt gives an empty map.
        QVERIFY(page.model.fileAt(3).isEmpty());
        // The page's password travels in the X-PWD header.
        QCOMPARE(peer.server().requestsTo("/share/files").front().header("X-PWD"),
                 std::string("pw"));
        // Nothing is selected after a load. Rows -1 and 3, out of range, read false too.
        for (int row : {-1, 0, 2, 3}) {
            QVERIFY(!page.model.isSelected(row));
        }
        QVERIFY(!page.model.allSelected());
    }

    void anEmptyShareListGivesNoRows() {
        FakePeer peer;
        QVERIFY(peer.start());
        Page page(peer.port(), "");
        // Two stale rows before the load: an empty answer must clear them down to 0.
        page.rows.resetRows(2);
        page.load();
        QTRY_COMPARE_WITH_TIMEOUT(page.rows.count(), 0, kWaitMs);
        // With no rows at all, allSelected is false rather than true.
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
        // Destroying the peer closes its port, so the second load fails with a CURL error.
        peer.reset();
        page.load();
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 1, kWaitMs);
        QCOMPARE(page.msgboxes.top()->icon, MessageIcon::Error);
        QVERIFY(page.msgboxes.top()->title.startsWith(QStringLiteral("CURL: ")));
        QVERIFY(!page.msgboxes.top()->secondaryAction);
        // The rows are left with their old identities, so views keep their items.
        QCOMPARE(page.rows.items(), before);
        QCOMPARE(page.model.fileCount(), 3);
        QVERIFY(!page.model.isLoading());
    }

    // The type is the device's text: it stays one query value, whatever it holds.
    void thumbnailAddress_data() {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << u"image/png"_s << u"mime=image/png"_s;
        QTest::newRow("a second value and a fragment")
            << u"image/png&x=1#frag"_s << u"mime=image/png%26x%3D1%23frag"_s;
        QTest::newRow("a plus") << u"image/svg+xml"_s << u"mime=image/svg%2Bxml"_s;
        QTest::newRow("spaces and non-ASCII")
            << u"image/a b\u00e9"_s << u"mime=image/a%20b%C3%A9"_s;
    }

    void thumbnailAddress() {
        QFETCH(QString, mime);
        QFETCH(QString, query);
        // No load and no peer are needed: the thumbnail address is built from the device's address
        // alone.
        Page page(20168, "");
        ExpShareFile file(
            ShareFile("photo.png", "file:///srv/photo.png", mime.toStdString(), "", false));
        const std::optional<QUrl> url = page.model.thumbUrl(file);
        QVERIFY(url.has_value());
        // The default port is written too; the type keeps its slash.
        QCOMPARE(url->toString(QUrl::FullyEncoded),
                 QStringLiteral("https://127.0.0.1:20168/share/thumb/") +
                     QString::fromStdString(file.uid()) + u'?' + query);
        QVERIFY(!url->hasFragment());
        // Decoding the query gives back the exact type, so the encoding loses nothing.
        QCOMPARE(QUrlQuery(*url).queryItemValue(QStringLiteral("mime"), QUrl::FullyDecoded), mime);
    }

    void noThumbnailAddressForAnIdThatIsNoId() {
        Page page(20168, "");
        ExpShareFile file(ShareFile("photo.png", "file:///srv/photo.png", "image/png", "", false));
        // A uid that is not an id, here one climbing to another route, gives no address at all.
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
        // Rows 3 and -1 are out of range and emit nothing, so only the two toggles of row 1 are
        // counted.
        page.model.toggleSelect(3);
        page.model.toggleSelect(-1);
        QCOMPARE(changes.count(), 2);
        QVERIFY(page.model.selections().isEmpty());

        // One change per file; twice leaves one entry per file.
        page.model.toggleSelect(0);
        changes.clear();
        page.model.selectAll(true);
        // Three changes, although row 0 was already selected: selectAll emits once for each listed
        // file.
        QCOMPARE(changes.count(), 3);
        page.model.selectAll(true);
        // Selecting all a second time adds no duplicate entries.
        QCOMPARE(page.model.selections().size(), 3);
        QVERIFY(page.model.allSelected());

        // A shorter list keeps the choice, also of files no longer listed.
        peer->setShareList(shareList({shares[0]}));
        page.load();
        QTRY_COMPARE_WITH_TIMEOUT(page.rows.count(), 1, kWaitMs);
        QCOMPARE(page.model.selections().size(), 3);
        QVERIFY(page.model.isSelected(0));
        // The one listed file is selected, yet allSelected is false while three selections are
        // held for a single row.
        QVERIFY(!page.model.allSelected());
        // Deselecting all also drops the selections of files no longer listed.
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
        // The overlay rises within sendFiles itself, before any answer arrives.
        QVERIFY(page.model.isLoading());
        // A successful send pushes the Tasks tab onto the empty navigation stack.
        QTRY_COMPARE_WITH_TIMEOUT(page.nav.depth(), 1, kWaitMs);
        QCOMPARE(page.nav.currentTab().toInt(), static_cast<int>(NavigationTab::Tasks));
        const auto offers = peer.server().requestsTo("/task/recv");
        QCOMPARE(offers.size(), size_t(1));
        // The offer's uid is the task id TaskMgr registers. It is looked up with true here, and
        // with false for the received task below.
        const std::string tid = JsonValue::parse(offers.front().body).get("uid").toString();
        QTRY_VERIFY_WITH_TIMEOUT(TaskMgr::taskIdxByTid(tid, true) >= 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page.model.isLoading(), kWaitMs);
    }

    void aRefusedSendIsShown() {
        FakePeer peer("pw");
        QVERIFY(peer.start());
        // A wrong password: the peer refuses the list request first, then the send.
        Page page(peer.port(), "wrong");
        page.load();
        // The list's own refusal first.
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 1, kWaitMs);
        // Even an empty file list is posted and then refused with 401.
        page.model.sendFiles({});
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 2, kWaitMs);
        QCOMPARE(page.msgboxes.top()->title,
                 QStringLiteral("Remote error, return 401. error: Incorrect connection password."));
        // A refused send pushes no page.
        QCOMPARE(page.nav.depth(), 0);
        QVERIFY(!page.model.isLoading());
    }

    void downloadingStoresAndStartsTheReceivedTask() {
        FakePeer peer("pw");
        QVERIFY(peer.start());
        Page page(peer.port(), "pw");
        // The task the device made for the request, as this side sees it; a
        // name and type the answer gives are not taken (the page has them).
        TransferTask offered("", 0, page.deviceUid(), "Someone Else", "mac");
        offered.from_me = 0;
        offered.root = "file:///somewhere/else";
        // Two files with the same name, so the store must give them different save paths.
        std::vector<TransferFile> files{TransferFile(offered.uid, "", "file:///srv/photo.png", "",
                                                     "photo.png", "image/png", 10),
                                        TransferFile(offered.uid, "", "file:///srv/photo2.png", "",
                                                     "photo.png", "image/png", 20)};
        peer.setShareReqAnswer(200, offered.toJson(files).toJsonString());

        page.load();
        // The ids are posted in the order given, with id-b first, as the check of the body shows.
        page.model.downloadSelected({QStringLiteral("id-b"), QStringLiteral("id-a")});
        QTRY_VERIFY_WITH_TIMEOUT(page.picker.pending(), kWaitMs);
        // The overlay is down while the folder picker waits for the user.
        QVERIFY(!page.model.isLoading());
        const auto requests = peer.server().requestsTo("/share/req");
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests.front().header("X-PWD"), std::string("pw"));
        const JsonValue ids = JsonValue::parse(requests.front().body).get("fids");
        QCOMPARE(ids.length(), 2);
        QCOMPARE(ids.at(0).toString(), std::string("id-b"));

        TempDir saveDir;
        page.picker.finish(QUrl::fromLocalFile(QString::fromStdString(saveDir.path().string())));
        // Stored off the main thread, behind the overlay.
        QVERIFY(page.model.isLoading());
        QTRY_COMPARE_WITH_TIMEOUT(page.nav.depth(), 1, kWaitMs);
        QVERIFY(!page.model.isLoading());
        QCOMPARE(page.nav.currentTab().toInt(), static_cast<int>(NavigationTab::Tasks));

        // Stored on the receive side with the chosen folder and the device's address.
        ExpTransferTaskDb received(ExpTransferTaskDb::Direction::Receive);
        ExpTransferTask stored;
        QCOMPARE(received.taskByTaskId(offered.uid, stored), 1);
        QCOMPARE(stored.root(), fileurl::fromPath(saveDir.path().string()));
        // Address, port, password, name and type all come from the page's device, not from the
        // answer.
        QCOMPARE(stored.ip(), std::string("127.0.0.1"));
        QCOMPARE(stored.port(), peer.port());
        QCOMPARE(stored.pwd(), std::string("pw"));
        QCOMPARE(stored.fromMe(), 0);
        QCOMPARE(stored.remoteUid(), page.deviceUid());
        QCOMPARE(stored.remoteName(), std::string("Peer Laptop"));
        QCOMPARE(stored.remoteDevType(), std::string("win"));
        ExpTransferFileList storedFiles;
        QCOMPARE(received.filesByTaskId(offered.uid, storedFiles), 1);
        QCOMPARE(storedFiles.count(), 2);
        QVERIFY(storedFiles.p()[0].save_path != storedFiles.p()[1].save_path);
        for (const TransferFile& file : storedFiles.p()) {
            // Every save path lies inside the chosen folder.
            QVERIFY2(pathutil::isInside(saveDir.path().string(), file.save_path),
                     file.save_path.c_str());
        }
        QTRY_VERIFY_WITH_TIMEOUT(TaskMgr::taskIdxByTid(offered.uid, false) >= 0, kWaitMs);
        // Stops the started receive task, so it does not keep running into later tests.
        TaskMgr::stopTaskWithTid(offered.uid, false);
    }

    void aCancelledFolderChoiceLeavesNoTrace() {
        FakePeer peer;
        QVERIFY(peer.start());
        Page page(peer.port(), "");
        TransferTask offered("", 0, page.deviceUid(), "Peer Laptop", "win");
        offered.from_me = 0;
        // An answer without files, enough to reach the folder picker.
        peer.setShareReqAnswer(200, offered.toJson({}).toJsonString());
        page.load();
        page.model.downloadSelected({QStringLiteral("id-a")});
        QTRY_VERIFY_WITH_TIMEOUT(page.picker.pending(), kWaitMs);
        // Cancelling the folder choice shows no box, pushes no page and stores nothing.
        page.picker.cancel();
        QCOMPARE(page.msgboxes.count(), 0);
        QCOMPARE(page.nav.depth(), 0);
        QVERIFY(!isStoredAsReceived(offered.uid));
    }

    void aRefusedShareRequestIsShown() {
        FakePeer peer;
        QVERIFY(peer.start());
        // The body of a refusal becomes the box's title as it is.
        peer.setShareReqAnswer(403, "Sharing is off.");
        Page page(peer.port(), "");
        page.load();
        page.model.downloadSelected({QStringLiteral("id-a")});
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 1, kWaitMs);
        QCOMPARE(page.msgboxes.top()->title, QStringLiteral("Sharing is off."));
        QVERIFY(!page.picker.pending());
        QVERIFY(!page.model.isLoading());
    }

    // The answer decides nothing about who the task is from: one that does
    // not describe a task the asked device sends here is refused.
    void shareAnswersThatDoNotFitAreRefused_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("a task this device would send") << 0;
        QTest::newRow("another device's task") << 1;
        QTest::newRow("files of another task") << 2;
        QTest::newRow("no task at all") << 3;
        QTest::newRow("no JSON") << 4;
    }

    void shareAnswersThatDoNotFitAreRefused() {
        QFETCH(int, kind);
        FakePeer peer;
        QVERIFY(peer.start());
        Page page(peer.port(), "");
        // "kind" picks one misfit: 0 is a task sent from here, 1 another sender, 2 files of
        // another tid, 3 an empty object and 4 a body that is not JSON.
        TransferTask answer("", 0, kind == 1 ? platform::newUuid() : page.deviceUid(),
                            "Peer Laptop", "win");
        answer.from_me = kind == 0 ? 1 : 0;
        const std::vector<TransferFile> files{TransferFile(
            kind == 2 ? platform::newUuid() : answer.uid, "", "", "", "a.txt", "text/plain", 1)};
        const std::string body = kind == 3   ? std::string("{}")
                                 : kind == 4 ? std::string("<html>")
                                             : answer.toJson(files).toJsonString();
        peer.setShareReqAnswer(200, body);
        page.load();
        // Waiting for the list load to end keeps its overlay apart from the download's.
        QTRY_VERIFY_WITH_TIMEOUT(!page.model.isLoading(), kWaitMs);
        page.model.downloadSelected({QStringLiteral("id-a")});
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 1, kWaitMs);
        QCOMPARE(page.msgboxes.top()->icon, MessageIcon::Error);
        QCOMPARE(page.msgboxes.top()->title,
                 QStringLiteral("The device answered with a task that does not fit the request."));
        QVERIFY(!page.picker.pending());
        QVERIFY(!page.model.isLoading());
        QCOMPARE(page.nav.depth(), 0);
        QVERIFY(!isStoredAsReceived(answer.uid));
    }

    // An answer becomes a received task like an offer, so it meets an
    // offer's bounds, refused with an offer's texts before anything of it
    // is stored or a folder is asked for.
    void shareAnswersBeyondAnOffersBoundsAreRefused_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("nameBytes");
        QTest::addColumn<int>("mimeBytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("one file more than an offer holds")
            << 10001 << 5 << 10 << u"Too many files in one task."_s;
        // 50000 files are also past the file count, but the body's size is refused first, so the
        // size text wins.
        QTest::newRow("more tokens than an offer's body")
            << 50000 << 5 << 10 << u"Request too large."_s;
        // Three files, each with a 3 MiB type, pass the token count but exceed the body's byte
        // limit.
        QTest::newRow("more bytes than an offer's body")
            << 3 << 100 << 3 * 1024 * 1024 << u"Request too large."_s;
        QTest::newRow("a file name too long") << 2 << 256 << 10 << u"File name too long."_s;
        // A 4097-byte type is refused as task text that is too long.
        QTest::newRow("a text too long") << 2 << 5 << 4097 << u"Task text too long."_s;
    }

    void shareAnswersBeyondAnOffersBoundsAreRefused() {
        QFETCH(int, files);
        QFETCH(int, nameBytes);
        QFETCH(int, mimeBytes);
        QFETCH(QString, text);
        FakePeer peer;
        QVERIFY(peer.start());
        Page page(peer.port(), "");
        TransferTask answer("", 0, page.deviceUid(), "Peer Laptop", "win");
        answer.from_me = 0;
        // One file, copied `files` times into the answer.
        const TransferFile file(answer.uid, "", "", "", std::string(size_t(nameBytes), 'n'),
                                std::string(size_t(mimeBytes), 'm'), 1);
        peer.setShareReqAnswer(
            200, answer.toJson(std::vector<TransferFile>(size_t(files), file)).toJsonString());
        page.load();
        QTRY_VERIFY_WITH_TIMEOUT(!page.model.isLoading(), kWaitMs);
        page.model.downloadSelected({QStringLiteral("id-a")});
        QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 1, kWaitMs);
        QCOMPARE(page.msgboxes.top()->icon, MessageIcon::Error);
        QCOMPARE(page.msgboxes.top()->title, text);
        QVERIFY(!page.picker.pending());
        QVERIFY(!page.model.isLoading());
        QVERIFY(!isStoredAsReceived(answer.uid));
    }

    // A task that cannot be stored is neither started nor half kept.
    void aFetchedTaskTheStoreCannotKeepIsShown() {
        FakePeer peer;
        QVERIFY(peer.start());
        // The device uid is the fake peer's own record uid. With no answer set, the download still
        // reaches the folder picker.
        Page page(peer.port(), "", peer.record().uid);
        page.load();
        page.model.downloadSelected({QStringLiteral("id-a")});
        QTRY_VERIFY_WITH_TIMEOUT(page.picker.pending(), kWaitMs);
        // Counts the bookmarks beforehand, so a bookmark left behind by the failed store would
        // show.
        const size_t bookmarksBefore = entriesIn(dataDirFile("urls"));
        TempDir saveDir;
        {
            // The store stays blocked only until the box appears; the folder is back at the
            // closing brace, before the checks.
            BlockedReceiveStore blocked;
            page.picker.finish(
                QUrl::fromLocalFile(QString::fromStdString(saveDir.path().string())));
            QTRY_COMPARE_WITH_TIMEOUT(page.msgboxes.count(), 1, kWaitMs);
        }
        QCOMPARE(page.msgboxes.top()->icon, MessageIcon::Error);
        QVERIFY2(page.msgboxes.top()->title.startsWith(QStringLiteral("Create task failed. ")),
                 qPrintable(page.msgboxes.top()->title));
        QVERIFY(!page.model.isLoading());
        QCOMPARE(page.nav.depth(), 0);
        QCOMPARE(entriesIn(dataDirFile("urls")), bookmarksBefore);
    }

    // Every request ends at the limit, however silent the device: the
    // overlay goes and the box says what failed.
    void aSilentDeviceIsGivenUpAtTheLimit_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("expectedStart");
        QTest::newRow("share list") << u"/share/files"_s << u"CURL: "_s;
        // A send wraps the CURL error in its "Remote error, return -1" text.
        QTest::newRow("send") << u"/task/recv"_s << u"Remote error, return -1. error: CURL: "_s;
        QTest::newRow("share request") << u"/share/req"_s << u"CURL: "_s;
    }

    void aSilentDeviceIsGivenUpAtTheLimit() {
        QFETCH(QString, route);
        QFETCH(QString, expectedStart);
        TestHttpsServer silent;
        silent.silent(route.toStdString());
        QVERIFY(silent.start());
        Page page(silent.port(), "");
        // A 300 ms limit makes the silent route time out quickly.
        page.model.setRequestTimeLimitMs(300);
        page.load();
        // For the share-list route, load() alone makes the request.
        if (route == u"/task/recv"_s) {
            page.model.sendFiles({});
        } else if (route == u"/share/req"_s) {
            page.model.downloadSelected({QStringLiteral("id-a")});
        }
        // The flag must first rise and then fall again once the limit is reached.
        QTRY_VERIFY_WITH_TIMEOUT(page.model.isLoading(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page.model.isLoading(), kWaitMs);
        // Other requests of the page may leave boxes too, so any box with the expected start and
        // "Timeout" will do.
        bool found = false;
        for (const MessageBox& box : page.msgboxes.msgboxes()) {
            found =
                found || (box.title.startsWith(expectedStart) && box.title.contains(u"Timeout"_s));
        }
        QVERIFY2(found, qPrintable(page.msgboxes.topTitle()));
    }

    // What a device sends is shown cut: its error texts, its file names and
    // its own name.
    void peerTextsAreCutBeforeTheyAreShown() {
        // 5000 characters, used both for a file's name and for the device's own name.
        const std::string longName(5000, 'n');
        TestHttpsServer peer;
        peer.post("/share/files", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                shareList({ShareFile(longName, "file:///srv/x", "text/plain", "", false)}),
                "application/json");
        });
        peer.post("/share/req", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            // A 1 MiB error body.
            res.set_content(std::string(size_t{1} << 20, 'e'), "text/plain");
        });
        QVERIFY(peer.start());
        MessageBoxStack msgboxes;
        SimpleNavigationStack nav;
        DataSourceBaseOnIdx rows;
        DeviceModel model(ServerItem(MarlquinUdpServer::ServerItem(
            "127.0.0.1", peer.port(),
            ServerInfo{platform::newUuid(), longName, "", "win", peer.port()})));
        // Cut to 99 characters plus an ellipsis, 100 in all.
        const QString cutName = QString(99, u'n') + QChar(0x2026);
        QCOMPARE(model.deviceName(), cutName);
        model.setNavStack(&nav);
        model.setMsgboxStack(&msgboxes);
        model.setDs(&rows);
        model.loadFiles();
        QTRY_COMPARE_WITH_TIMEOUT(rows.count(), 1, kWaitMs);
        QCOMPARE(model.fileAt(0).value(u"name"_s).toString(), cutName);
        model.downloadSelected({QStringLiteral("id-a")});
        QTRY_COMPARE_WITH_TIMEOUT(msgboxes.count(), 1, kWaitMs);
        // The error body is shown cut to 1000 characters.
        QCOMPARE(msgboxes.topTitle().size(), 1000);
    }

    void aModelGoneBeforeTheAnswerChangesNothing() {
        TestHttpsServer slow;
        // The server holds its answer to /share/files until releaseHeld.
        slow.silent("/share/files");
        QVERIFY(slow.start());
        MessageBoxStack msgboxes;
        SimpleNavigationStack nav;
        DataSourceBaseOnIdx rows;
        auto model = std::make_unique<DeviceModel>(ServerItem(MarlquinUdpServer::ServerItem(
            "127.0.0.1", slow.port(), ServerInfo{platform::newUuid(), "Slow", "", "mac", 1})));
        model->setNavStack(&nav);
        model->setMsgboxStack(&msgboxes);
        model->setDs(&rows);
        model->loadFiles();
        // The request goes out from the main loop's next turn.
        QTRY_COMPARE_WITH_TIMEOUT(slow.requests().size(), size_t(1), kWaitMs);
        // The model goes while its request is pending, and only then is the answer let through.
        model.reset();
        slow.releaseHeld();
        // Gives any late answer half a second to arrive; it must touch neither the boxes nor the
        // rows.
        QTest::qWait(500);
        QCOMPARE(msgboxes.count(), 0);
        QCOMPARE(rows.count(), 0);
    }
};

MARLQUIN_QTEST_PRIVATE_NETWORK_MAIN(DeviceModelTest)
#include "devicemodel_test.moc"
