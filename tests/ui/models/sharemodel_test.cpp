/*
 * Checks ShareModel: loading stored shares into its list and into an optional DataSourceBaseOnIdx,
 * ticking rows, deleting ticked shares after a question on a MessageBoxStack, the stored on/off
 * switch, and adding files through a FilePicker. Shares are made with addShareFiles, which works
 * on a pool thread and calls back when done, so tests wait with QTRY macros. init and cleanup give
 * each test its own data directory and file directory. cleanup closes ShareFilesDb first, so the
 * next test opens it in its new data directory.
 */
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <memory>

#include "bridge/expsharefile.h"
#include "bridge/expsharefilesdb.h"
#include "core/store/sharefilesdb.h"
#include "core/util/fileurl.h"
#include "tests/support/datadirguard.h"
#include "tests/support/tempdir.h"
#include "tests/ui/support/pressbox.h"
#include "ui/kit/messageboxstack.h"
#include "ui/models/addsharefiles.h"
#include "ui/models/datasourcebaseonidx.h"
#include "ui/models/filepicker.h"
#include "ui/models/sharemodel.h"

using namespace Qt::StringLiterals;

namespace {

// Shares are made on a pool thread (thumbnails take a while): a wide limit.
constexpr int kWaitMs = 20000;

// The rows that are ticked, as "0 2".
QString tickedRows(const ShareModel& model) {
    QStringList rows;
    for (int row = 0; row < model.fileCount(); ++row) {
        if (model.isSelected(row)) {
            rows.append(QString::number(row));
        }
    }
    // Empty when nothing is ticked, which matches the QString() rows in ticks_data.
    return rows.join(u' ');
}

QString nameAt(const ShareModel& model, int row) {
    // fileAt gives a null QVariant for a row outside the list, so the name is then empty.
    return model.fileAt(row).toMap().value(u"name"_s).toString();
}

}  // namespace

class ShareModelTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A fresh data directory for each test, so shares, the database and the switch all start
        // empty.
        m_dataDir = std::make_unique<DataDirGuard>();
        m_files = std::make_unique<TempDir>();
    }

    void cleanup() {
        // The shared-files database is one connection per process, opened
        // in the data directory of its first use.
        ShareFilesDb::close();
        // Released in reverse order of creation.
        m_files.reset();
        m_dataDir.reset();
    }

    // Folders come first, then files by name, so zeta comes before a.txt and b.txt even though it
    // was shared last. QAbstractItemModelTester checks that the row model keeps Qt's model rules.
    void loadListsFoldersFirstAndClearsTicks() {
        share(makeFile(u"b.txt"_s));
        share(makeFile(u"a.txt"_s));
        share(makeFolder(u"zeta"_s));
        ShareModel model;
        DataSourceBaseOnIdx rows;
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setDs(&rows);
        model.loadShareFiles();
        QCOMPARE(rows.count(), 3);
        QCOMPARE(model.fileCount(), 3);
        QCOMPARE(nameAt(model, 0), u"zeta"_s);
        QCOMPARE(nameAt(model, 1), u"a.txt"_s);
        QCOMPARE(nameAt(model, 2), u"b.txt"_s);
        QVERIFY(model.fileAt(0).toMap().value(u"isFolder"_s).toBool());
        QCOMPARE(model.fileAt(1).toMap().value(u"uri"_s).toString(),
                 QString::fromStdString(fileurl::fromPath(m_files->file("a.txt"))));
        // Rows 3 and -1 fall outside the three rows, so fileAt returns null.
        QVERIFY(model.fileAt(3).isNull());
        QVERIFY(model.fileAt(-1).isNull());

        model.toggleSelect(1);
        QCOMPARE(tickedRows(model), u"1"_s);
        // Created after the tick, so it counts only the reload's signal.
        QSignalSpy ticks(&model, &ShareModel::selectionsChanged);
        model.loadShareFiles();
        QCOMPARE(tickedRows(model), QString());
        QCOMPARE(ticks.count(), 1);
        // The rows show the files and their ticks through their roles, and
        // each tick has every row's "selected" read again.
        QCOMPARE(rows.data(rows.index(1), DataSourceBaseOnIdx::ItemRole), model.fileAt(1));
        QSignalSpy rowsChanged(&rows, &QAbstractItemModel::dataChanged);
        model.toggleSelect(2);
        QCOMPARE(rowsChanged.count(), 1);
        // Argument 2 of dataChanged is the list of roles, which must hold only SelectedRole.
        QCOMPARE(rowsChanged.at(0).at(2).value<QList<int>>(),
                 QList<int>{DataSourceBaseOnIdx::SelectedRole});
        QVERIFY(rows.data(rows.index(2), DataSourceBaseOnIdx::SelectedRole).toBool());
        QVERIFY(!rows.data(rows.index(1), DataSourceBaseOnIdx::SelectedRole).toBool());
        // Without rows the list is read all the same.
        ShareModel withoutRows;
        withoutRows.loadShareFiles();
        QCOMPARE(withoutRows.fileCount(), 3);
    }

    void ticks_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("ticked");
        QTest::addColumn<bool>("all");

        // "t1" ticks or unticks row 1, "a1" / "a0" select all or none.
        QTest::newRow("one row") << u"t1"_s << u"1"_s << false;
        QTest::newRow("a row twice") << u"t1 t1"_s << QString() << false;
        QTest::newRow("rows outside the list") << u"t-1 t3"_s << QString() << false;
        QTest::newRow("every row by hand") << u"t0 t2 t1"_s << u"0 1 2"_s << true;
        QTest::newRow("select all after a tick") << u"t2 a1"_s << u"0 1 2"_s << true;
        QTest::newRow("select none") << u"t0 t1 a0"_s << QString() << false;
        QTest::newRow("untick after select all") << u"a1 t0"_s << u"1 2"_s << false;
    }

    // Each step is a letter followed by a row. "t" toggles that row, and "a" selects all when the
    // number is not 0. For example, "a1 t0" ticks rows 0, 1 and 2, then unticks 0, leaving "1 2"
    // and not all. Toggling rows -1 or 3 is ignored.
    void ticks() {
        QFETCH(QString, steps);
        QFETCH(QString, ticked);
        QFETCH(bool, all);
        for (const QString& name : {u"a"_s, u"b"_s, u"c"_s}) {
            share(makeFile(name));
        }
        ShareModel model;
        model.loadShareFiles();
        for (const QString& step : steps.split(u' ')) {
            // For "t-1", mid(1) is "-1", so row is -1.
            const int row = step.mid(1).toInt();
            if (step.startsWith(u't')) {
                model.toggleSelect(row);
            } else {
                model.selectAll(row != 0);
            }
        }
        QCOMPARE(tickedRows(model), ticked);
        QCOMPARE(model.allSelected(), all);
        // Splitting an empty string would give one element, so an empty tick list is counted as 0
        // explicitly.
        QCOMPARE(model.selections().size(), ticked.isEmpty() ? 0 : ticked.split(u' ').size());
        QVERIFY(!model.isSelected(-1));
        QVERIFY(!model.isSelected(3));
    }

    // With no files, selectAll(true) must not report all selected, and toggling row 0 ticks
    // nothing.
    void noFilesNothingToTick() {
        ShareModel model;
        model.loadShareFiles();
        model.selectAll(true);
        model.toggleSelect(0);
        QCOMPARE(model.selections().size(), 0);
        QVERIFY(!model.allSelected());
    }

    // Nothing ticked asks nothing. No stack asks nothing. Answering no keeps all three shares and
    // their ticks. Answering yes removes the two ticked shares and their thumbnail but never the
    // user's files.
    void deleteAsksThenRemovesTheTickedShares() {
        const QString keptPath = makeFile(u"kept.txt"_s);
        const QString gonePath = makeFile(u"gone.txt"_s);
        const QString alsoGonePath = makeImage(u"photo.png"_s);
        share(keptPath);
        share(gonePath);
        share(alsoGonePath);
        ShareModel model;
        DataSourceBaseOnIdx rows;
        model.setDs(&rows);
        model.loadShareFiles();
        MessageBoxStack stack;

        // Nothing ticked, or no stack to ask on: no question.
        model.setMsgboxStack(&stack);
        model.deleteSelectedShareFiles();
        QCOMPARE(stack.count(), 0);
        model.selectAll(true);
        // After select all, unticking kept.txt leaves gone.txt and photo.png ticked, which is two
        // selections.
        model.toggleSelect(rowNamed(model, u"kept.txt"_s));
        model.setMsgboxStack(nullptr);
        model.deleteSelectedShareFiles();
        QCOMPARE(stack.count(), 0);

        model.setMsgboxStack(&stack);
        model.deleteSelectedShareFiles();
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.top()->title, u"Confirm to delete the selected shared files?"_s);
        QCOMPARE(stack.top()->icon, MessageIcon::Question);
        // Answered with false: the shares and ticks stay as they were.
        pressBoxButton(stack, false);
        QCOMPARE(model.fileCount(), 3);
        QCOMPARE(model.selections().size(), 2);

        // The thumbnail path is read before deleting, so its removal can be checked afterwards.
        const QString imageThumbnail = model.fileAt(rowNamed(model, u"photo.png"_s))
                                           .toMap()
                                           .value(u"thumbnailUrl"_s)
                                           .toString();
        QVERIFY(QFile::exists(QUrl(imageThumbnail).toLocalFile()));
        // The same question is asked again, and this time answered with true.
        model.deleteSelectedShareFiles();
        pressBoxButton(stack, true);
        QCOMPARE(model.fileCount(), 1);
        QCOMPARE(rows.count(), 1);
        QCOMPARE(nameAt(model, 0), u"kept.txt"_s);
        QCOMPARE(model.selections().size(), 0);
        QCOMPARE(ExpShareFilesDb::files().size(), size_t{1});
        // The share's own data goes; the user's files never do.
        QVERIFY(!QFile::exists(QUrl(imageThumbnail).toLocalFile()));
        for (const QString& path : {keptPath, gonePath, alsoGonePath}) {
            QVERIFY2(QFile::exists(path), qPrintable(path));
        }
    }

    // The model is destroyed while its question is still open; answering afterwards must leave the
    // stored share untouched.
    void deleteAnsweredAfterTheModelWentDoesNothing() {
        share(makeFile(u"a.txt"_s));
        MessageBoxStack stack;
        {
            ShareModel model;
            model.setMsgboxStack(&stack);
            model.loadShareFiles();
            model.selectAll(true);
            model.deleteSelectedShareFiles();
        }
        pressBoxButton(stack, true);
        QCOMPARE(ExpShareFilesDb::files().size(), size_t{1});
    }

    // The switch starts off in a fresh data directory. Setting the same value twice emits
    // enabledChanged once. A ShareModel built later reads the stored value.
    void switchIsStored() {
        QVERIFY(!ShareModel().enabled());
        ShareModel model;
        QSignalSpy changed(&model, &ShareModel::enabledChanged);
        model.setEnabled(true);
        QVERIFY(ExpShareFilesDb::enabled());
        model.setEnabled(true);
        QCOMPARE(changed.count(), 1);
        // A page built later shows the stored value.
        QVERIFY(ShareModel().enabled());
        model.setEnabled(false);
        QVERIFY(!ExpShareFilesDb::enabled());
        QVERIFY(!ShareModel().enabled());
    }

    // Three URLs come back, but the https one is not local and is skipped, so old.txt plus two new
    // files makes 3 rows. The folder then sorts to row 0. A cancel, or an answer with nothing
    // local, emits no sharesAdded and keeps 4 files.
    void addingThroughThePanel() {
        share(makeFile(u"old.txt"_s));
        ShareModel model;
        DataSourceBaseOnIdx rows;
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        FilePicker picker;
        model.setDs(&rows);
        model.setFilePicker(&picker);
        model.loadShareFiles();
        model.selectAll(true);
        QSignalSpy added(&model, &ShareModel::sharesAdded);

        model.addSharedFiles();
        QVERIFY(picker.pending());
        QCOMPARE(picker.kind(), FilePicker::Files);
        QCOMPARE(picker.title(), u"Select files"_s);
        const QString image = makeImage(u"photo.png"_s);
        picker.finish({QUrl::fromLocalFile(makeFile(u"new 100%.txt"_s)), QUrl::fromLocalFile(image),
                       QUrl(u"https://127.0.0.1/x.txt"_s)});
        QVERIFY(!picker.pending());
        // Adding runs on a pool thread, hence the long wait.
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, kWaitMs);
        QCOMPARE(model.fileCount(), 3);
        QCOMPARE(rows.count(), 3);
        // The reload clears the ticks made before it.
        QCOMPARE(model.selections().size(), 0);
        const QVariantMap photo = model.fileAt(rowNamed(model, u"photo.png"_s)).toMap();
        QCOMPARE(photo.value(u"mime"_s).toString(), u"image/png"_s);
        // The PNG gets a thumbnail file, while the plain text file has an empty thumbnailUrl.
        QVERIFY(QFile::exists(QUrl(photo.value(u"thumbnailUrl"_s).toString()).toLocalFile()));
        QVERIFY(model.fileAt(rowNamed(model, u"old.txt"_s))
                    .toMap()
                    .value(u"thumbnailUrl"_s)
                    .toString()
                    .isEmpty());
        // A name the file URL has to encode comes back as it was.
        QVERIFY(rowNamed(model, u"new 100%.txt"_s) >= 0);

        model.addSharedFolder();
        QCOMPARE(picker.kind(), FilePicker::Folder);
        picker.finish({QUrl::fromLocalFile(makeFolder(u"album"_s))});
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, kWaitMs);
        QCOMPARE(nameAt(model, 0), u"album"_s);
        QVERIFY(model.fileAt(0).toMap().value(u"isFolder"_s).toBool());

        // A cancelled panel, or one that answers with nothing local, adds nothing.
        model.addSharedFiles();
        picker.cancel();
        model.addSharedFiles();
        picker.finish({QUrl(u"https://127.0.0.1/y.txt"_s)});
        // Lets any queued add run, so the checks below would catch a share that should not have
        // been added.
        QCoreApplication::processEvents();
        QCOMPARE(added.count(), 2);
        QCOMPARE(model.fileCount(), 4);
    }

    // The model is destroyed right after addUrls, yet the pool work still stores the share.
    void addingFinishesAfterTheModelWent() {
        auto model = std::make_unique<ShareModel>();
        model->addUrls({QUrl::fromLocalFile(makeFile(u"a.txt"_s))});
        model.reset();
        QTRY_COMPARE_WITH_TIMEOUT(ExpShareFilesDb::files().size(), size_t{1}, kWaitMs);
    }

    // With no URLs, loading(true) is reported before addShareFiles returns, and done and
    // loading(false) come later from the event loop.
    void addShareFilesShowsLoadingUntilDone() {
        QList<bool> loading;
        int done = 0;
        addShareFiles([&loading](bool value) { loading.append(value); }, {}, [&done] { ++done; });
        QCOMPARE(loading, QList<bool>{true});
        QCOMPARE(done, 0);
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, kWaitMs);
        QCOMPARE(loading, (QList<bool>{true, false}));
    }

    // Requests form a queue and only one is shown at a time, so two choose calls emit
    // requestChanged once. cancel answers the first with no URLs and shows the second.
    void pickerAnswersRequestsInOrder() {
        FilePicker picker;
        QSignalSpy changed(&picker, &FilePicker::requestChanged);
        QStringList answers;
        picker.choose(u"first"_s, FilePicker::Folder, [&answers](const QList<QUrl>& urls) {
            answers.append(u"first:"_s + QString::number(urls.size()));
        });
        picker.choose(u"second"_s, FilePicker::Files, [&answers](const QList<QUrl>& urls) {
            answers.append(u"second:"_s + QString::number(urls.size()));
        });
        QCOMPARE(changed.count(), 1);
        QCOMPARE(picker.title(), u"first"_s);
        picker.cancel();
        QCOMPARE(picker.title(), u"second"_s);
        QCOMPARE(picker.kind(), FilePicker::Files);
        picker.finish(
            {QUrl::fromLocalFile(u"/a"_s), QUrl(u"file:"_s), QUrl::fromLocalFile(u"/b"_s)});
        QVERIFY(!picker.pending());
        // An answer with no request shown goes nowhere.
        picker.cancel();
        QCOMPARE(answers, (QStringList{u"first:0"_s, u"second:2"_s}));
    }

private:
    // qFatal ends the whole run if the file cannot be written; the file holds the 7 bytes
    // "content".
    QString makeFile(const QString& name) {
        const QString path = QString::fromStdString(m_files->str()) + u'/' + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            qFatal("cannot write a test file");
        }
        file.write("content");
        return path;
    }

    QString makeFolder(const QString& name) {
        const QString path = QString::fromStdString(m_files->str()) + u'/' + name;
        QDir().mkpath(path);
        return path;
    }

    // A 64×48 image saved with the format taken from the suffix, so a ".png" name yields the
    // image/png mime and a thumbnail.
    QString makeImage(const QString& name) {
        const QString path = QString::fromStdString(m_files->str()) + u'/' + name;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        if (!image.save(path)) {
            qFatal("cannot write a test image");
        }
        return path;
    }

    // Stored as the page's panel stores it.
    static void share(const QString& path) {
        bool done = false;
        addShareFiles({}, {QUrl::fromLocalFile(path)}, [&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    }

    // Returns the first row with that name, or -1 when there is none.
    static int rowNamed(const ShareModel& model, const QString& name) {
        for (int row = 0; row < model.fileCount(); ++row) {
            if (nameAt(model, row) == name) {
                return row;
            }
        }
        return -1;
    }

    // Held by unique_ptr, so init and cleanup can create and destroy them for each test rather
    // than once per test object.
    std::unique_ptr<DataDirGuard> m_dataDir;
    std::unique_ptr<TempDir> m_files;
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication.
QTEST_GUILESS_MAIN(ShareModelTest)
#include "sharemodel_test.moc"
