#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "bridge/exptransferfilelist.h"
#include "bridge/exptransfertask.h"
#include "core/util/fileurl.h"
#include "engine/urlbookmarks.h"
#include "platform/uuid.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "ui/models/choosesavedir.h"
#include "ui/models/folderpicker.h"

namespace {

// An offered task with two files of the same name, as a peer sends them.
struct Offer {
    std::shared_ptr<ExpTransferTask> task = std::make_shared<ExpTransferTask>();
    std::shared_ptr<ExpTransferFileList> files = std::make_shared<ExpTransferFileList>();

    Offer() {
        task->setUid(platform::newUuid());
        task->setFromMe(0);
        task->setRoot("file:///was/here");
        for (int i = 0; i < 2; ++i) {
            files->add(*ExpTransferFile::createWithTid(task->uid(), "", "", "", "photo.jpg",
                                                       "image/jpeg", 10));
        }
    }
};

// What the two callbacks of one choice saw.
struct Outcome {
    int oks = 0;
    int cancels = 0;
    std::optional<QString> cancelError;
};

void choose(FolderPicker& picker, Offer& offer, Outcome& outcome) {
    chooseSaveDir(
        &picker, offer.task, offer.files,
        [&outcome](std::optional<QString> error) {
            ++outcome.cancels;
            outcome.cancelError = error;
        },
        [&outcome] { ++outcome.oks; });
}

}  // namespace

class ChooseSaveDirTest : public QObject {
    Q_OBJECT

private slots:
    void chosenFolderIsRecordedBeforeOk() {
        DataDirGuard data;
        TempDir saveRoot;
        const std::string folder = saveRoot.file("My Downloads #1");
        std::filesystem::create_directories(folder);
        FolderPicker picker;
        Offer offer;
        Outcome outcome;
        bool recordedAtOk = false;
        chooseSaveDir(
            &picker, offer.task, offer.files, [&outcome](auto) { ++outcome.cancels; },
            [&] {
                ++outcome.oks;
                recordedAtOk =
                    loadUrlBookmark(offer.task->uid(), offer.task->uid(), BookmarkSide::Receive)
                        .has_value();
            });
        QVERIFY(picker.pending());
        QCOMPARE(picker.title(), QStringLiteral("Select the save directory"));

        picker.finish(QUrl::fromLocalFile(QString::fromStdString(folder)));

        QCOMPARE(outcome.oks, 1);
        QCOMPARE(outcome.cancels, 0);
        QVERIFY(recordedAtOk);
        QCOMPARE(offer.task->root(), fileurl::fromPath(folder));
        QCOMPARE(loadUrlBookmark(offer.task->uid(), offer.task->uid(), BookmarkSide::Receive),
                 std::optional<std::string>(fileurl::fromPath(folder)));
        // Both files land in the folder, under different names.
        const std::string first = offer.files->get(0)->savePath();
        const std::string second = offer.files->get(1)->savePath();
        QCOMPARE(std::filesystem::path(first).parent_path().string(), folder);
        QCOMPARE(std::filesystem::path(second).parent_path().string(), folder);
        QVERIFY(first != second);
        QVERIFY(!picker.pending());
    }

    void cancelledOrUnusableAnswerRecordsNothing_data() {
        QTest::addColumn<QUrl>("answer");
        QTest::newRow("cancelled") << QUrl();
        QTest::newRow("not a local folder") << QUrl(QStringLiteral("https://marlquin.example/"));
    }

    void cancelledOrUnusableAnswerRecordsNothing() {
        QFETCH(QUrl, answer);
        DataDirGuard data;
        FolderPicker picker;
        Offer offer;
        Outcome outcome;
        choose(picker, offer, outcome);
        if (answer.isEmpty()) {
            picker.cancel();
        } else {
            picker.finish(answer);
        }
        QCOMPARE(outcome.oks, 0);
        QCOMPARE(outcome.cancels, 1);
        QCOMPARE(outcome.cancelError, std::nullopt);
        QCOMPARE(offer.task->root(), std::string("file:///was/here"));
        QVERIFY(offer.files->get(0)->savePath().empty());
        QVERIFY(!loadUrlBookmark(offer.task->uid(), offer.task->uid(), BookmarkSide::Receive));
    }

    void noPickerCancelsAtOnce() {
        Offer offer;
        int cancels = 0;
        chooseSaveDir(
            nullptr, offer.task, offer.files, [&cancels](auto) { ++cancels; }, [] {});
        QCOMPARE(cancels, 1);
    }

    void requestsAreAnsweredOneAtATimeInOrder() {
        FolderPicker picker;
        QSignalSpy changed(&picker, &FolderPicker::requestChanged);
        QStringList answers;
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
        QCOMPARE(changed.size(), 1);
        QCOMPARE(picker.title(), QStringLiteral("first"));

        picker.finish(QUrl::fromLocalFile(QStringLiteral("/a")));
        QCOMPARE(picker.title(), QStringLiteral("second"));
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
