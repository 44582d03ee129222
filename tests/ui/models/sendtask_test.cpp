/*
 * Checks sendTask, which stores a send task with one file record per URL and then offers it over
 * HTTP to a FakePeer on the loopback address. The helpers read the send-direction task database
 * directly, so each test can see what was stored and confirm that a refused offer leaves nothing
 * behind. The binary's main comes from MARLQUIN_QTEST_PRIVATE_NETWORK_MAIN, so the peer and every
 * send stay inside a private network namespace with a fresh data directory.
 */
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "bridge/expserverinfo.h"
#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "bridge/exptransfertasklist.h"
#include "core/util/fileurl.h"
#include "engine/urlbookmarks.h"
#include "tests/support/localport.h"
#include "tests/support/tempdir.h"
#include "tests/ui/models/fakepeer.h"
#include "tests/ui/models/qtestprivatenetwork.h"
#include "ui/models/sendtask.h"

namespace {

// The password given here is what the sender presents. Passing one that differs from the peer's
// own gives the 401 case below.
ExpServerInfo peerInfo(const FakePeer& peer, const std::string& pwd) {
    ExpServerInfo info(peer.record());
    info.setPwd(pwd);
    return info;
}

// Used where no task id is available to compare, as when sendTask refuses before storing anything.
int storedSentTasks() {
    ExpTransferTaskList tasks;
    ExpTransferTaskDb(ExpTransferTaskDb::Direction::Send).tasks(tasks);
    return tasks.count();
}

// Sorted, so comparing the ids before and after a send does not depend on the order taskIds
// returns them in.
QStringList storedSentTaskIds() {
    QStringList ids;
    for (const std::string& tid :
         ExpTransferTaskDb(ExpTransferTaskDb::Direction::Send).p().taskIds()) {
        ids << QString::fromStdString(tid);
    }
    ids.sort();
    return ids;
}

}  // namespace

class SendTaskTest : public QObject {
    Q_OBJECT

private slots:
    // The peer is started with password "pw" and is sent one file and one folder.
    void offerIsStoredThenPosted() {
        FakePeer peer("pw");
        QVERIFY(peer.start());
        TempDir dir;
        // "twelve bytes" is 12 characters, which gives the total of 12 checked below. The space
        // and '#' in the name must survive the trip through a file URL.
        writeTextFile(dir.file("notes #1.txt"), "twelve bytes");
        QVERIFY(QDir().mkpath(QString::fromStdString(dir.file("album"))));
        const QList<QUrl> urls{
            QUrl::fromLocalFile(QString::fromStdString(dir.file("notes #1.txt"))),
            QUrl::fromLocalFile(QString::fromStdString(dir.file("album")))};

        // On success SendResult carries the task and an empty error; otherwise task is empty and
        // error explains why.
        const SendResult sent = sendTask("127.0.0.1", peer.port(), peerInfo(peer, "pw"), urls);
        QVERIFY2(sent.task, qPrintable(sent.error));
        QVERIFY(sent.error.isEmpty());
        const ExpTransferTask& task = *sent.task;
        QCOMPARE(task.fromMe(), 1);
        QCOMPARE(task.ip(), std::string("127.0.0.1"));
        QCOMPARE(task.port(), peer.port());
        QCOMPARE(task.remoteUid(), peer.record().uid);
        QCOMPARE(task.remoteName(), peer.record().name);
        QCOMPARE(task.remoteDevType(), peer.record().type);
        // The stored task keeps no password even though peerInfo carried "pw"; the password
        // travels only in the offer's X-PWD header.
        QCOMPARE(task.pwd(), std::string());

        // Stored with one record per URL, in order, each with its bookmark.
        ExpTransferFileList stored;
        QCOMPARE(
            ExpTransferTaskDb(ExpTransferTaskDb::Direction::Send).filesByTaskId(task.uid(), stored),
            1);
        QCOMPARE(stored.count(), 2);
        QCOMPARE(stored.p()[0].file_name, std::string("notes #1.txt"));
        QCOMPARE(stored.p()[0].total, int64_t(12));
        QCOMPARE(fileurl::toPath(stored.p()[0].uri),
                 std::optional<std::string>(dir.file("notes #1.txt")));
        // The folder is recorded with mime "inode/directory".
        QCOMPARE(stored.p()[1].mime, std::string("inode/directory"));
        // The bookmark is keyed by task uid, file uid and the send side.
        QVERIFY(loadUrlBookmark(task.uid(), stored.p()[0].uid, BookmarkSide::Send).has_value());

        // Offered with the peer's password, as the peer must store it.
        const auto offers = peer.server().requestsTo("/task/recv");
        QCOMPARE(offers.size(), size_t(1));
        QCOMPARE(offers.front().header("X-PWD"), std::string("pw"));
        const JsonValue offer = JsonValue::parse(offers.front().body);
        // The offer's task and file uids equal the stored ones, so the peer's later requests refer
        // to these records.
        QCOMPARE(offer.get("uid").toString(), task.uid());
        QCOMPARE(offer.get("files").length(), 2);
        QCOMPARE(offer.get("files").at(0).get("uid").toString(), stored.p()[0].uid);
    }

    // A file's name is bytes: one that is not UTF-8 has no text form, yet the
    // URL a drop hands over names it exactly, and so does the sent task.
    void aFileNamedInBytesThatAreNoUtf8IsSentAsItself() {
        FakePeer peer;
        QVERIFY(peer.start());
        TempDir dir;
        const std::string path = dir.file("caf\xe9.txt");
        writeTextFile(path, "five!");
        // Built from the encoded bytes in strict mode, the way a drop delivers it, so the byte
        // that is not UTF-8 stays percent-encoded.
        const QUrl dropped =
            QUrl::fromEncoded(QByteArray::fromStdString(fileurl::fromPath(path)), QUrl::StrictMode);
        QVERIFY(dropped.isLocalFile());

        // fileUrlText must return exactly the text fileurl::fromPath produced, not a re-encoding
        // of a decoded name.
        QCOMPARE(fileUrlText(dropped), fileurl::fromPath(path));
        const SendResult sent = sendTask("127.0.0.1", peer.port(), peerInfo(peer, ""), {dropped});
        QVERIFY2(sent.task, qPrintable(sent.error));
        ExpTransferFileList stored;
        ExpTransferTaskDb(ExpTransferTaskDb::Direction::Send)
            .filesByTaskId(sent.task->uid(), stored);
        QCOMPARE(stored.count(), 1);
        QCOMPARE(fileurl::toPath(stored.p()[0].uri), std::optional<std::string>(path));
        QCOMPARE(stored.p()[0].file_name, std::string("caf\xe9.txt"));
        QCOMPARE(stored.p()[0].total, int64_t(5));
    }

    // Even an empty URL list creates a task and posts an offer, whose files array has length 0.
    void anEmptyListIsStillOffered() {
        FakePeer peer;
        QVERIFY(peer.start());
        const SendResult sent = sendTask("127.0.0.1", peer.port(), peerInfo(peer, ""), {});
        QVERIFY2(sent.task, qPrintable(sent.error));
        const auto offers = peer.server().requestsTo("/task/recv");
        QCOMPARE(offers.size(), size_t(1));
        QCOMPARE(JsonValue::parse(offers.front().body).get("files").length(), 0);
    }

    // An offer the other device's server did not take leaves nothing behind:
    // stored, the task would be listed at the next start as a sent task that
    // nothing can ever start.
    void failedOffersLeaveNoTask_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("nobody listening")
            << false << QString() << QStringLiteral("Remote error, return -1. error: CURL: ");
        QTest::newRow("password missing")
            << true << QString()
            << QStringLiteral("Remote error, return 401. error: Incorrect connection password.");
    }
    void failedOffersLeaveNoTask() {
        QFETCH(bool, listening);
        QFETCH(QString, pwd);
        QFETCH(QString, errorStart);
        FakePeer peer("pw");
        QVERIFY(peer.start());
        TempDir dir;
        writeTextFile(dir.file("a.txt"), "a");
        // unusedLocalPort gives a port with nobody listening, so curl fails and the error reports
        // -1. A listening peer that wants "pw" and gets no password answers 401.
        const int port = listening ? peer.port() : unusedLocalPort();
        // Comparing ids rather than counts shows that the very same set of tasks remains.
        const QStringList before = storedSentTaskIds();
        const SendResult sent =
            sendTask("127.0.0.1", port, peerInfo(peer, pwd.toStdString()),
                     {QUrl::fromLocalFile(QString::fromStdString(dir.file("a.txt")))});
        QVERIFY(!sent.task);
        QVERIFY2(sent.error.startsWith(errorStart), qPrintable(sent.error));
        QCOMPARE(storedSentTaskIds(), before);
        if (listening) {
            // The offer that was refused named the task; it is gone with its places.
            const auto offers = peer.server().requestsTo("/task/recv");
            QCOMPARE(offers.size(), size_t(1));
            const JsonValue offer = JsonValue::parse(offers.front().body);
            // sent.task is empty, so the task and file uids are read from the offer the peer
            // refused.
            const std::string tid = offer.get("uid").toString();
            const std::string fid = offer.get("files").at(0).get("uid").toString();
            QVERIFY(!tid.empty() && !fid.empty());
            // The refused task's directory and its file bookmark must both be gone.
            QVERIFY(!QFileInfo::exists(QString::fromStdString(
                ExpTransferTaskDb(ExpTransferTaskDb::Direction::Send).taskDirByTaskId(tid))));
            QVERIFY(!loadUrlBookmark(tid, fid, BookmarkSide::Send).has_value());
        }
    }

    void aPortTheFacadeCannotTakeIsNotUsed() {
        const int before = storedSentTasks();
        // 1 << 40 is 1099511627776, outside any 32-bit port value, so sendTask answers "Invalid
        // port." before storing or sending anything.
        const SendResult sent = sendTask("127.0.0.1", 1LL << 40, ExpServerInfo(), {});
        QVERIFY(!sent.task);
        QCOMPARE(sent.error, QStringLiteral("Invalid port."));
        QCOMPARE(storedSentTasks(), before);
    }
};

MARLQUIN_QTEST_PRIVATE_NETWORK_MAIN(SendTaskTest)
#include "sendtask_test.moc"
