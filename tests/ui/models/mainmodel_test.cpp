#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "core/util/fileurl.h"
#include "engine/urlbookmarks.h"
#include "platform/uuid.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhttpsserver.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/kit/toastcontroller.h"
#include "ui/models/folderpicker.h"
#include "ui/models/mainmodel.h"
#include "ui/models/navigationpages.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Stands in for the core service: keeps the five blocks of the last start, so
// the test can call them from threads of its own as the service would, and
// records starts and task starts.
struct ServiceRecorder {
    std::mutex mutex;
    std::vector<Clock::time_point> starts;
    int stops = 0;
    std::vector<std::pair<std::string, bool>> startedTasks;
    // How many peer requests had arrived when each task was started.
    std::vector<size_t> noticesAtStart;
    TestHttpsServer* peer = nullptr;
    // When set, every start fails so, as the facade fails: discovery before
    // the start returns, the HTTPS server a moment later.
    std::string udpFailure;
    std::string httpFailure;

    OnUdpFailedBlock udpFailed;
    OnHttpFailedBlock httpFailed;
    OnRecvTaskBlock recvTask;
    OnRecvNotifBlock recvNotif;
    OnShareTaskCreatedBlock shareTaskCreated;

    size_t startCount() {
        std::lock_guard lock(mutex);
        return starts.size();
    }
    size_t startedTaskCount() {
        std::lock_guard lock(mutex);
        return startedTasks.size();
    }
};

CoreService recordingService(const std::shared_ptr<ServiceRecorder>& recorder) {
    CoreService service;
    service.start = [recorder](OnUdpFailedBlock udp, OnHttpFailedBlock http, OnRecvTaskBlock task,
                               OnRecvNotifBlock notif, OnShareTaskCreatedBlock share) {
        std::lock_guard lock(recorder->mutex);
        recorder->starts.push_back(Clock::now());
        recorder->udpFailed = std::move(udp);
        recorder->httpFailed = std::move(http);
        recorder->recvTask = std::move(task);
        recorder->recvNotif = std::move(notif);
        recorder->shareTaskCreated = std::move(share);
        if (!recorder->udpFailure.empty()) {
            recorder->udpFailed(recorder->udpFailure);
        }
        if (!recorder->httpFailure.empty()) {
            recorder->httpFailed(recorder->httpFailure);
        }
    };
    service.stop = [recorder] {
        std::lock_guard lock(recorder->mutex);
        ++recorder->stops;
    };
    service.startTask = [recorder](const std::string& tid, bool fromMe) {
        std::lock_guard lock(recorder->mutex);
        recorder->startedTasks.emplace_back(tid, fromMe);
        recorder->noticesAtStart.push_back(recorder->peer ? recorder->peer->requests().size() : 0);
    };
    return service;
}

// Runs `fn` on a thread of its own, as the service calls its blocks.
template <typename Fn>
void onCoreThread(Fn fn) {
    std::thread(std::move(fn)).join();
}

// The main model with the window's objects, over a recording service.
struct Fixture {
    std::shared_ptr<ServiceRecorder> service = std::make_shared<ServiceRecorder>();
    MessageBoxStack boxes;
    SimpleNavigationStack nav{std::nullopt};
    FolderPicker picker;
    std::unique_ptr<MainModel> model = std::make_unique<MainModel>(recordingService(service));

    Fixture() {
        model->setMsgboxStack(&boxes);
        model->setNavStack(&nav);
        model->setFolderPicker(&picker);
        model->startCoreService();
    }

    QStringList buttonTitles() {
        QStringList titles;
        for (const MessageBoxButton& button : boxes.buttons()->buttons()) {
            titles.append(button.title);
        }
        return titles;
    }
    void press(const QString& title) {
        const QStringList titles = buttonTitles();
        QVERIFY2(titles.contains(title), qPrintable(titles.join(u',')));
        boxes.buttons()->press(static_cast<int>(titles.indexOf(title)));
    }
};

// An offer from the peer at 127.0.0.1, already in the store of offers.
// Its files are "file<n>.txt", or all named `oneName` when that is given.
std::shared_ptr<ExpTransferTask> storedOffer(int port, int fileCount,
                                             const std::string& oneName = "") {
    auto task = std::make_shared<ExpTransferTask>();
    task->setUid(platform::newUuid());
    task->setIp("127.0.0.1");
    task->setPort(port);
    task->setPwd("secret");
    task->setRemoteName("Peer <b>one</b>");
    task->setFromMe(0);
    ExpTransferFileList files;
    for (int i = 0; i < fileCount; ++i) {
        const std::string name = oneName.empty() ? "file" + std::to_string(i) + ".txt" : oneName;
        files.add(*ExpTransferFile::createWithTid(task->uid(), "", "", "", name, "text/plain", 5));
    }
    ExpTransferTaskDb offers = ExpTransferTaskDb::tmpDb();
    if (!offers.newTask(*task, files)) {
        qWarning("could not store the offer: %s", offers.lastErr().c_str());
    }
    return task;
}

bool offerIsPending(const std::string& tid) {
    ExpTransferTask stored;
    return ExpTransferTaskDb::tmpDb().taskByTaskId(tid, stored) == 1;
}

// A peer that takes offer answers.
void answerNotices(TestHttpsServer& peer) {
    peer.post("/task/recv/notif", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
}

// A data directory of its own, a save folder, a sender that takes answers to
// its offers, and the main model.
struct OfferScene {
    DataDirGuard data;
    TempDir saveRoot;
    TestHttpsServer peer;
    Fixture f;

    bool startPeer() {
        answerNotices(peer);
        return peer.start();
    }
};

QJsonObject jsonBody(const TestHttpsServer::SeenRequest& request) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// Counts the toasts shown (not their hiding).
struct ToastCounter {
    int shown = 0;
    QMetaObject::Connection connection;

    ToastCounter() {
        connection =
            QObject::connect(ToastController::shared(), &ToastController::stateChanged, [this] {
                if (ToastController::shared()->shown()) {
                    ++shown;
                }
            });
    }
    ~ToastCounter() { QObject::disconnect(connection); }
};

// The longest time the main thread went without turning while it lives: a
// timer that should fire every few milliseconds notes the widest gap.
class StallWatch {
public:
    StallWatch() {
        m_sinceTick.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    // Counts work done on the main thread between two ticks, e.g. a call.
    void tick() {
        m_longest = std::max(m_longest, m_sinceTick.elapsed());
        m_sinceTick.restart();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// Placing an offer takes at least this many times the main thread's longest
// stall meanwhile: the main thread's own share of the work is small.
constexpr qint64 kAcceptanceToStallRatio = 4;

}  // namespace

class MainModelTest : public QObject {
    Q_OBJECT

private slots:
    void udpFailureShowsOneErrorBoxAndNoRestart() {
        Fixture f;
        f.model->setRestartDelayMs(20);
        onCoreThread([&] { f.service->udpFailed("Bind failed: port 20168"); });
        QTRY_COMPARE(f.boxes.count(), 1);
        QCOMPARE(f.boxes.topTitle(), QStringLiteral("Bind failed: port 20168"));
        QCOMPARE(f.boxes.topIcon(), MessageIcon::Error);
        QCOMPARE(f.buttonTitles(), QStringList{QStringLiteral("OK")});
        QTest::qWait(150);
        QCOMPARE(f.service->startCount(), size_t(1));
        f.press(QStringLiteral("OK"));
        QCOMPARE(f.boxes.count(), 0);
    }

    void everyHttpsFailureToastsAndRestartsAfterTheDelay() {
        Fixture f;
        const int delayMs = 60;
        f.model->setRestartDelayMs(delayMs);
        for (int failure = 1; failure <= 3; ++failure) {
            const Clock::time_point failedAt = Clock::now();
            const std::string text = "Server start failed, return " + std::to_string(97 + failure);
            onCoreThread([&] { f.service->httpFailed(text); });
            QTRY_COMPARE(ToastController::shared()->message(),
                         QStringLiteral("Failed to start the core service, ") +
                             QString::fromStdString(text));
            QCOMPARE(ToastController::shared()->duration(), 1.0);
            QTRY_COMPARE(f.service->startCount(), size_t(failure + 1));
            std::lock_guard lock(f.service->mutex);
            QVERIFY(f.service->starts.back() - failedAt >= std::chrono::milliseconds(delayMs));
        }
        // No box for these.
        QCOMPARE(f.boxes.count(), 0);
    }

    void aRestartPendingWhenTheModelGoesDoesNothing() {
        Fixture f;
        // Long enough that the model surely goes before the restart is due,
        // even on a busy machine; the wait then lets the restart come due.
        constexpr int kRestartDelayMs = 5000;
        f.model->setRestartDelayMs(kRestartDelayMs);
        onCoreThread([&] { f.service->httpFailed("x"); });
        QTRY_VERIFY(ToastController::shared()->message().endsWith(u'x'));
        f.model.reset();
        QTest::qWait(kRestartDelayMs + 2000);
        QCOMPARE(f.service->startCount(), size_t(1));
    }

    // The name is the sender's own choice; the address the offer came from
    // tells apart two devices that chose one name.
    void offerAsksWithTheCountThePeersNameAndItsAddress() {
        DataDirGuard data;
        Fixture f;
        const auto task = storedOffer(1, 0);
        onCoreThread([&] { f.service->recvTask(*task, 0); });
        QTRY_COMPARE(f.boxes.count(), 1);
        QCOMPARE(f.boxes.topTitle(),
                 QStringLiteral("Want to start receiving 0 files sent by the device "
                                "(Peer <b>one</b>, 127.0.0.1)?"));
        QCOMPARE(f.boxes.topIcon(), MessageIcon::Question);
        QCOMPARE(f.buttonTitles(), (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
    }

    void offerWithoutABoxStackIsLeftUnanswered() {
        DataDirGuard data;
        TestHttpsServer peer;
        answerNotices(peer);
        QVERIFY(peer.start());
        auto service = std::make_shared<ServiceRecorder>();
        MainModel model(recordingService(service));
        model.startCoreService();
        const auto task = storedOffer(peer.port(), 1);
        onCoreThread([&] { service->recvTask(*task, 1); });
        QTest::qWait(100);
        QVERIFY(peer.requests().empty());
        QVERIFY(offerIsPending(task->uid()));
    }

    void acceptingStoresAnswersStartsAndShowsTasks() {
        OfferScene scene;
        QVERIFY(scene.startPeer());
        auto& [data, saveRoot, peer, f] = scene;
        f.service->peer = &peer;
        f.nav.push(navigationpages::pageUrl(NavigationTab::Home), NavigationTab::Home);
        f.nav.push(navigationpages::pageUrl(NavigationTab::Share), NavigationTab::Share);
        const auto task = storedOffer(peer.port(), 2);
        onCoreThread([&] { f.service->recvTask(*task, 2); });
        QTRY_COMPARE(f.boxes.count(), 1);

        f.press(QStringLiteral("Yes"));
        QCOMPARE(f.boxes.count(), 0);
        QVERIFY(f.picker.pending());
        f.picker.finish(QUrl::fromLocalFile(QString::fromStdString(saveRoot.str())));

        QTRY_COMPARE(f.service->startedTaskCount(), size_t(1));
        {
            std::lock_guard lock(f.service->mutex);
            QCOMPARE(f.service->startedTasks.front(), std::make_pair(task->uid(), false));
            // The sender knew before the task started.
            QCOMPARE(f.service->noticesAtStart.front(), size_t(1));
        }
        const std::vector<TestHttpsServer::SeenRequest> requests = peer.requests();
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests[0].path, std::string("/task/recv/notif"));
        QCOMPARE(requests[0].header("X-PWD"), std::string("secret"));
        QCOMPARE(jsonBody(requests[0]).value(u"accept").toBool(false), true);
        QCOMPARE(jsonBody(requests[0]).value(u"tid").toString(),
                 QString::fromStdString(task->uid()));

        ExpTransferTaskDb received(ExpTransferTaskDb::Direction::Receive);
        ExpTransferTask stored;
        QCOMPARE(received.taskByTaskId(task->uid(), stored), 1);
        QCOMPARE(stored.root(), fileurl::fromPath(saveRoot.str()));
        ExpTransferFileList storedFiles;
        received.filesByTaskId(task->uid(), storedFiles);
        QCOMPARE(storedFiles.count(), 2);
        for (int i = 0; i < storedFiles.count(); ++i) {
            QCOMPARE(std::filesystem::path(storedFiles.get(i)->savePath()).parent_path().string(),
                     saveRoot.str());
        }
        QVERIFY(!offerIsPending(task->uid()));

        // Only the Tasks page is left.
        QCOMPARE(f.nav.depth(), 1);
        QCOMPARE(f.nav.currentTab(), QVariant(int(NavigationTab::Tasks)));
        QCOMPARE(f.nav.pages().front().view,
                 QVariant(navigationpages::pageUrl(NavigationTab::Tasks)));
    }

    void declining_data() {
        QTest::addColumn<bool>("byPanel");
        QTest::newRow("No") << false;
        QTest::newRow("Yes, then the panel cancelled") << true;
    }

    void declining() {
        QFETCH(bool, byPanel);
        OfferScene scene;
        QVERIFY(scene.startPeer());
        auto& [data, saveRoot, peer, f] = scene;
        const auto task = storedOffer(peer.port(), 1);
        onCoreThread([&] { f.service->recvTask(*task, 1); });
        QTRY_COMPARE(f.boxes.count(), 1);
        if (byPanel) {
            f.press(QStringLiteral("Yes"));
            QVERIFY(f.picker.pending());
            f.picker.cancel();
        } else {
            f.press(QStringLiteral("No"));
        }

        QVERIFY(peer.waitForRequests(1));
        QTest::qWait(50);
        const std::vector<TestHttpsServer::SeenRequest> requests = peer.requests();
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(jsonBody(requests[0]).value(u"accept").toBool(true), false);
        QCOMPARE(f.service->startedTaskCount(), size_t(0));
        QTRY_VERIFY(!offerIsPending(task->uid()));
        QCOMPARE(f.boxes.count(), 0);
        ExpTransferTask stored;
        QVERIFY(ExpTransferTaskDb(ExpTransferTaskDb::Direction::Receive)
                    .taskByTaskId(task->uid(), stored) != 1);
    }

    void answersToOwnOffers() {
        DataDirGuard data;
        TempDir files;
        writeTextFile(files.file("a.txt"), "a");
        Fixture f;
        auto task = std::make_shared<ExpTransferTask>();
        task->setUid(platform::newUuid());
        task->setRemoteName("Desk");
        task->setFromMe(1);
        const std::string fid = platform::newUuid();
        QVERIFY(saveUrlBookmark(fileurl::fromPath(files.file("a.txt")), task->uid(), fid,
                                BookmarkSide::Send));

        // Accepted: nothing to tell, the bookmarks stay.
        ToastController::shared()->show(QStringLiteral("before"), 60);
        QTRY_COMPARE(ToastController::shared()->message(), QStringLiteral("before"));
        onCoreThread([&] { f.service->recvNotif(*task, true); });
        QTest::qWait(50);
        QCOMPARE(ToastController::shared()->message(), QStringLiteral("before"));
        QVERIFY(loadUrlBookmark(task->uid(), fid, BookmarkSide::Send));

        // Refused: the bookmarks go and the user hears who refused.
        onCoreThread([&] { f.service->recvNotif(*task, false); });
        QTRY_COMPARE(ToastController::shared()->message(),
                     QStringLiteral("The device Desk refused to receive the file."));
        QCOMPARE(ToastController::shared()->duration(), 2.0);
        QVERIFY(!std::filesystem::exists(*bookmarkFilePath(task->uid(), fid, BookmarkSide::Send)));
        QVERIFY(!loadUrlBookmark(task->uid(), fid, BookmarkSide::Send));
        QCOMPARE(f.boxes.count(), 0);
    }

    void shareDownloadNoticeIsToasted() {
        Fixture f;
        onCoreThread([&] {
            f.service->shareTaskCreated("The device (Desk) starts downloading the shared file.");
        });
        QTRY_COMPARE(ToastController::shared()->message(),
                     QStringLiteral("The device (Desk) starts downloading the shared file."));
        QCOMPARE(ToastController::shared()->duration(), 2.0);
    }

    void blocksOutliveTheModelHarmlessly() {
        DataDirGuard data;
        Fixture f;
        const auto task = storedOffer(1, 1);
        f.model.reset();
        onCoreThread([&] {
            f.service->udpFailed("late");
            f.service->recvTask(*task, 1);
            f.service->httpFailed("late");
        });
        QTest::qWait(100);
        QCOMPARE(f.boxes.count(), 0);
        QCOMPARE(f.service->startCount(), size_t(1));
    }

    // A failure that repeats on every retry is told once, and its box goes
    // once the service starts; a start the user asks for tells it again.
    void aRepeatingStartFailureIsToldOnce() {
        Fixture f;
        f.model->setRestartDelayMs(20);
        ToastCounter toasts;
        f.service->udpFailure = "Bind failed: port 20168";
        f.service->httpFailure = "Server start failed, return 98";
        f.model->stopCoreService();
        f.model->startCoreService();
        QTRY_VERIFY(f.service->startCount() >= 6);
        QCOMPARE(f.boxes.count(), 1);
        QCOMPARE(f.boxes.topTitle(), QStringLiteral("Bind failed: port 20168"));
        QCOMPARE(toasts.shown, 1);
        QCOMPARE(
            ToastController::shared()->message(),
            QStringLiteral("Failed to start the core service, Server start failed, return 98"));

        // Another program let the port go: the next retry starts the service.
        f.service->udpFailure.clear();
        f.service->httpFailure.clear();
        QTRY_COMPARE(f.boxes.count(), 0);
        const size_t starts = f.service->startCount();
        QTest::qWait(100);
        QCOMPARE(f.service->startCount(), starts);

        // The same failure after a start the user asked for is new again.
        f.service->udpFailure = "Bind failed: port 20168";
        f.model->startCoreService();
        QTRY_COMPARE(f.boxes.count(), 1);
        f.service->udpFailure.clear();
    }

    // Texts from other devices reach boxes and toasts cut to a sane length.
    void peerTextsAreCutBeforeTheyAreShown() {
        DataDirGuard data;
        Fixture f;
        const std::string longName(5000, 'n');
        const std::string longText(size_t{1} << 20, 'e');
        const QString cutName = QString(99, u'n') + QChar(0x2026);

        auto task = storedOffer(1, 1);
        task->setRemoteName(longName);
        onCoreThread([&] { f.service->recvTask(*task, 1); });
        QTRY_COMPARE(f.boxes.count(), 1);
        QVERIFY2(f.boxes.topTitle().contains(u'(' + cutName + QStringLiteral(", 127.0.0.1)")),
                 qPrintable(f.boxes.topTitle().left(300)));
        f.press(QStringLiteral("No"));

        onCoreThread([&] { f.service->udpFailed(longText); });
        QTRY_COMPARE(f.boxes.count(), 1);
        QCOMPARE(f.boxes.topTitle().size(), 1000);
        QVERIFY(f.boxes.topTitle().endsWith(QChar(0x2026)));

        onCoreThread([&] { f.service->recvNotif(*task, false); });
        QTRY_COMPARE(ToastController::shared()->message(),
                     QStringLiteral("The device ") + cutName +
                         QStringLiteral(" refused to receive the file."));

        onCoreThread([&] { f.service->shareTaskCreated(longText); });
        QTRY_COMPARE(ToastController::shared()->message().size(), 1000);
    }

    // A task that cannot be stored is no accepted task: the user sees why,
    // the sender hears "no", and nothing of the task is left.
    void acceptingIntoAStoreThatCannotBeWritten() {
        OfferScene scene;
        QVERIFY(scene.startPeer());
        auto& [data, saveRoot, peer, f] = scene;
        f.nav.push(navigationpages::pageUrl(NavigationTab::Share), NavigationTab::Share);
        const auto task = storedOffer(peer.port(), 2);
        std::filesystem::create_directories(data.dataDir());
        writeTextFile(data.dataDir() + "/tasks_recv", "not a folder");
        onCoreThread([&] { f.service->recvTask(*task, 2); });
        QTRY_COMPARE(f.boxes.count(), 1);

        f.press(QStringLiteral("Yes"));
        f.picker.finish(QUrl::fromLocalFile(QString::fromStdString(saveRoot.str())));

        QTRY_COMPARE(f.boxes.count(), 1);
        QCOMPARE(f.boxes.topIcon(), MessageIcon::Error);
        QVERIFY2(f.boxes.topTitle().startsWith(QStringLiteral("Create task failed. ")),
                 qPrintable(f.boxes.topTitle()));
        QVERIFY(peer.waitForRequests(1));
        QCOMPARE(jsonBody(peer.requests().front()).value(u"accept").toBool(true), false);
        QTRY_COMPARE(f.model->offersBeingAnswered(), size_t(0));
        QCOMPARE(peer.requests().size(), size_t(1));
        QCOMPARE(f.service->startedTaskCount(), size_t(0));
        QCOMPARE(f.nav.currentTab(), QVariant(int(NavigationTab::Share)));
        QVERIFY(!offerIsPending(task->uid()));
        QVERIFY(!loadUrlBookmark(task->uid(), task->uid(), BookmarkSide::Receive));
    }

    // Placing thousands of files of one name in the save folder keeps the
    // window turning: the work runs off the main thread, in linear time.
    void aHugeOfferIsPlacedWithoutStallingTheWindow() {
        OfferScene scene;
        QVERIFY(scene.startPeer());
        auto& [data, saveRoot, peer, f] = scene;
        constexpr int kFiles = 20000;
        const auto task = storedOffer(peer.port(), kFiles, "photo.jpg");
        onCoreThread([&] { f.service->recvTask(*task, kFiles); });
        QTRY_COMPARE(f.boxes.count(), 1);

        StallWatch watch;
        QElapsedTimer accepting;
        accepting.start();
        f.press(QStringLiteral("Yes"));
        watch.tick();
        f.picker.finish(QUrl::fromLocalFile(QString::fromStdString(saveRoot.str())));
        watch.tick();
        QTRY_COMPARE_WITH_TIMEOUT(f.service->startedTaskCount(), size_t(1), 60000);
        // Compared with the whole acceptance rather than a fixed time, so a
        // loaded machine slows both alike: done on the main thread, the work
        // would be one stall as long as the acceptance itself.
        const qint64 acceptingMs = accepting.elapsed();
        QVERIFY2(watch.longestMs() * kAcceptanceToStallRatio < acceptingMs,
                 qPrintable(QStringLiteral("the main thread stood still for %1 of %2 ms")
                                .arg(watch.longestMs())
                                .arg(acceptingMs)));
        QCOMPARE(jsonBody(peer.requests().front()).value(u"accept").toBool(false), true);
    }

    // A sender that never answers holds up neither the window, nor the
    // answer to another offer, nor a place for the next offer, and its own
    // request ends at the limit.
    void aSilentSenderHoldsUpOnlyItsOwnOffer() {
        DataDirGuard data;
        TempDir saveRoot;
        TestHttpsServer silent;
        silent.silent("/task/recv/notif");
        QVERIFY(silent.start());
        TestHttpsServer good;
        answerNotices(good);
        QVERIFY(good.start());
        Fixture f;
        const auto slowOffer = storedOffer(silent.port(), 1);
        const auto goodOffer = storedOffer(good.port(), 1);

        onCoreThread([&] { f.service->recvTask(*slowOffer, 1); });
        QTRY_COMPARE(f.boxes.count(), 1);
        f.press(QStringLiteral("No"));
        QVERIFY(silent.waitForRequests(1));
        // Its place among the waiting offers is free while it holds the answer.
        QVERIFY(!offerIsPending(slowOffer->uid()));

        onCoreThread([&] { f.service->recvTask(*goodOffer, 1); });
        QTRY_COMPARE(f.boxes.count(), 1);
        f.press(QStringLiteral("Yes"));
        f.picker.finish(QUrl::fromLocalFile(QString::fromStdString(saveRoot.str())));
        QTRY_COMPARE(f.service->startedTaskCount(), size_t(1));
        QCOMPARE(good.requests().size(), size_t(1));
        // The silent sender still holds its answer.
        QCOMPARE(f.model->offersBeingAnswered(), size_t(1));
    }

    void anAnswerToATricklingSenderEndsAtTheLimit() {
        DataDirGuard data;
        TestHttpsServer trickling;
        // 10 minutes of one byte every 100 ms.
        trickling.trickle("/task/recv/notif", 6000, std::chrono::milliseconds(100));
        QVERIFY(trickling.start());
        Fixture f;
        f.model->setRequestTimeLimitMs(500);
        const auto offer = storedOffer(trickling.port(), 1);
        onCoreThread([&] { f.service->recvTask(*offer, 1); });
        QTRY_COMPARE(f.boxes.count(), 1);
        f.press(QStringLiteral("No"));
        QVERIFY(trickling.waitForRequests(1));
        QTRY_COMPARE_WITH_TIMEOUT(f.model->offersBeingAnswered(), size_t(0), 20000);
    }

    void stopStopsTheService() {
        Fixture f;
        f.model->stopCoreService();
        std::lock_guard lock(f.service->mutex);
        QCOMPARE(f.service->stops, 1);
    }
};

QTEST_GUILESS_MAIN(MainModelTest)
#include "mainmodel_test.moc"
