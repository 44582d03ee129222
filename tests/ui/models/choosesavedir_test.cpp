/*
 * Tests the steps from asking the user for a save folder to a received task stored with that
 * folder. chooseSaveDir puts a request on a FolderPicker and then calls one of its two callbacks.
 * The cancel callback runs on a cancel, on an answer that is not a local folder, or when there is
 * no picker at all. Otherwise the chosen callback gets the folder's file URL. recordSaveDir and
 * storeReceivedTask then give an offered task and its files that folder and bookmark it; on
 * failure the store returns an error text and keeps nothing. FolderPicker holds a queue of
 * requests and answers them one at a time, in the order they were asked.
 */
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "bridge/exptransfertaskdb.h"
#include "core/util/fileurl.h"
#include "engine/urlbookmarks.h"
#include "platform/uuid.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "ui/models/choosesavedir.h"
#include "ui/models/folderpicker.h"
#include "ui/models/storereceivedtask.h"

namespace {

// An offered task with two files of the same name, as a peer sends them.
struct Offer {
    std::shared_ptr<ExpTransferTask> task = std::make_shared<ExpTransferTask>();
    std::shared_ptr<ExpTransferFileList> files = std::make_shared<ExpTransferFileList>();

    Offer() {
        task->setUid(platform::newUuid());
        // from_me 0 marks a task coming from the peer to this side.
        task->setFromMe(0);
        // The root the peer named. recordSaveDir must replace it with the chosen folder.
        task->setRoot("file:///was/here");
        // Two files with the same name and the task's uid as their tid, so the save paths handed
        // out must differ.
        for (int i = 0; i < 2; ++i) {
            files->add(*ExpTransferFile::createWithTid(task->uid(), "", "", "", "photo.jpg",
                                                       "image/jpeg", 10));
        }
    }
};

// What the two callbacks of one choice saw.
struct Outcome {
    std::vector<std::string> chosen;
    int cancels = 0;
    // Holds the error the cancel callback received. It stays std::nullopt when the cancel came
    // without an error text.
    std::optional<QString> cancelError;
};

void choose(FolderPicker* picker, Outcome& outcome) {
    chooseSaveDir(
        picker,
        [&outcome](std::optional<QString> error) {
            ++outcome.cancels;
            outcome.cancelError = error;
        },
        [&outcome](const std::string& folderUrl) { outcome.chosen.push_back(folderUrl); });
}

}  // namespace

class ChooseSaveDirTest : public QObject {
    Q_OBJECT

private slots:
    // The panel only picks: the folder is recorded later, off the main thread.
    void aChosenFolderComesBackAsItsFileUrl() {
        DataDirGuard data;
        TempDir saveRoot;
        // The space and the '#' must be percent-encoded in a file URL, so the check compares
        // against fileurl::fromPath instead of a literal.
        const std::string folder = saveRoot.file("My Downloads #1");
        std::filesystem::create_directories(folder);
        FolderPicker picker;
        Outcome outcome;
        choose(&picker, outcome);
        QVERIFY(picker.pending());
        QCOMPARE(picker.title(), QStringLiteral("Select the save directory"));

        // The chosen callback runs within finish, because outcome is checked right after it
        // returns.
        picker.finish(QUrl::fromLocalFile(QString::fromStdString(folder)));

        QCOMPARE(outcome.chosen, std::vector<std::string>{fileurl::fromPath(folder)});
        QCOMPARE(outcome.cancels, 0);
        QVERIFY(!picker.pending());
    }

    void cancelledOrUnusableAnswerChoosesNothing_data() {
        QTest::addColumn<QUrl>("answer");
        // An empty URL stands for a cancelled panel. The test calls cancel() for it instead of
        // finish.
        QTest::newRow("cancelled") << QUrl();
        // An https address is no local folder, so finishing with it must still end in the cancel
        // callback and choose nothing.
        QTest::newRow("not a local folder") << QUrl(QStringLiteral("https://marlquin.example/"));
    }

    void cancelledOrUnusableAnswerChoosesNothing() {
        QFETCH(QUrl, answer);
        FolderPicker picker;
        Outcome outcome;
        choose(&picker, outcome);
        if (answer.isEmpty()) {
            picker.cancel();
        } else {
            picker.finish(answer);
        }
        QVERIFY(outcome.chosen.empty());
        QCOMPARE(outcome.cancels, 1);
        // Neither case reports an error, so cancelError is never set to a text.
        QCOMPARE(outcome.cancelError, std::nullopt);
    }

    void noPickerCancelsAtOnce() {
        Outcome outcome;
        // With no picker, the cancel callback runs at once, before choose returns.
        choose(nullptr, outcome);
        QCOMPARE(outcome.cancels, 1);
        QVERIFY(outcome.chosen.empty());
    }

    void recordingGivesTheTaskItsFolder() {
        DataDirGuard data;
        TempDir saveRoot;
        const std::string folder = saveRoot.file("My Downloads #1");
        std::filesystem::create_directories(folder);
        Offer offer;

        // Works on the task and its files in place; the checks below read them afterwards.
        recordSaveDir(fileurl::fromPath(folder), *offer.task, *offer.files);

        QCOMPARE(offer.task->root(), fileurl::fromPath(folder));
        // The bookmark is keyed by the task uid, given twice, and the Receive side. It holds the
        // folder's file URL.
        QCOMPARE(loadUrlBookmark(offer.task->uid(), offer.task->uid(), BookmarkSide::Receive),
                 std::optional<std::string>(fileurl::fromPath(folder)));
        // Both files land in the folder, under different names.
        const std::string first = offer.files->get(0)->savePath();
        const std::string second = offer.files->get(1)->savePath();
        QCOMPARE(std::filesystem::path(first).parent_path().string(), folder);
        QCOMPARE(std::filesystem::path(second).parent_path().string(), folder);
        QVERIFY(first != second);
    }

    // A store that cannot be written keeps nothing of the task: no task
    // folder and no save-folder bookmark, and its error comes back.
    void aTaskTheStoreRefusesLeavesNothing() {
        DataDirGuard data;
        TempDir saveRoot;
        std::filesystem::create_directories(data.dataDir());
        // A file where the tasks_recv folder belongs makes creating the task fail, which forces
        // the error path.
        writeTextFile(data.dataDir() + "/tasks_recv", "not a folder");
        Offer offer;

        const std::optional<QString> error =
            storeReceivedTask(fileurl::fromPath(saveRoot.str()), *offer.task, *offer.files);

        QVERIFY(error.has_value());
        QVERIFY2(error->startsWith(QStringLiteral("Create task failed. ")), qPrintable(*error));
        QVERIFY(!loadUrlBookmark(offer.task->uid(), offer.task->uid(), BookmarkSide::Receive));
        // Not only does loading fail: the bookmark's file itself must not exist.
        QVERIFY(!std::filesystem::exists(
            *bookmarkFilePath(offer.task->uid(), offer.task->uid(), BookmarkSide::Receive)));
        // The store leaves the blocking file exactly as it found it.
        QCOMPARE(readTextFile(data.dataDir() + "/tasks_recv"), std::string("not a folder"));
    }

    void aStoredTaskKeepsItsFolder() {
        DataDirGuard data;
        TempDir saveRoot;
        Offer offer;
        QCOMPARE(storeReceivedTask(fileurl::fromPath(saveRoot.str()), *offer.task, *offer.files),
                 std::nullopt);
        ExpTransferTask stored;
        // taskByTaskId returns 1 when it finds the task and fills `stored` with it.
        QCOMPARE(ExpTransferTaskDb(ExpTransferTaskDb::Direction::Receive)
                     .taskByTaskId(offer.task->uid(), stored),
                 1);
        QCOMPARE(stored.root(), fileurl::fromPath(saveRoot.str()));
        QVERIFY(loadUrlBookmark(offer.task->uid(), offer.task->uid(), BookmarkSide::Receive));
    }

    void requestsAreAnsweredOneAtATimeInOrder() {
        FolderPicker picker;
        QSignalSpy changed(&picker, &FolderPicker::requestChanged);
        QStringList answers;
        // The first answer asks again from inside its own callback.
        picker.choose(QStringLiteral("first"), [&](std::optional<QUrl> folder) {
            answers.append(folder ? folder->toLocalFile() : QStringLiteral("-"));
            // Asking again from the answer queues behind the second request.
            picker.choose(QStringLiteral("third"), [&](std::optional<QUrl> again) {
                answers.append(again ? again->toLocalFile() : QStringLiteral("-"));
            });
        });
        picker.choose(QStringLiteral("second"), [&](std::optional<QUrl> folder) {
            answers.append(folder ? folder->toLocalFile() : QStringLiteral("-"));
        });
        // Only the first request signals a change; the second one waits in the queue.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(picker.title(), QStringLiteral("first"));

        // Answering "first" records "/a", and its callback queues "third" behind "second", which
        // becomes the current request.
        picker.finish(QUrl::fromLocalFile(QStringLiteral("/a")));
        QCOMPARE(picker.title(), QStringLiteral("second"));
        // Cancelling answers "second" with std::nullopt, recorded as "-".
        picker.cancel();
        QCOMPARE(picker.title(), QStringLiteral("third"));
        picker.finish(QUrl::fromLocalFile(QStringLiteral("/c")));
        QVERIFY(!picker.pending());
        QCOMPARE(answers,
                 (QStringList{QStringLiteral("/a"), QStringLiteral("-"), QStringLiteral("/c")}));
        // An answer with nothing asked does nothing.
        picker.cancel();
        QCOMPARE(answers.size(), 3);
    }
};

QTEST_GUILESS_MAIN(ChooseSaveDirTest)
#include "choosesavedir_test.moc"
