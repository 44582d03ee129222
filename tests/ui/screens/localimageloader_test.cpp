/*
 * Checks the loader that reads local picture files on the thread pool: setSource starts a read,
 * and ready, image, imageSize and fittedSize report its result once finished or imageChanged has
 * been emitted. Each test row gets a fresh temporary directory holding a 64 by 48 PNG, a 10 by 40
 * JPEG and a text file named like a PNG, so a file is judged by its contents and not its name. The
 * QTRY waits give the pool read its time, and the last test deletes a loader mid-read.
 */
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include "tests/support/tempdir.h"
#include "ui/screens/localimageloader.h"

using namespace Qt::StringLiterals;

namespace {

// Reads run on a pool thread: a wide limit for machines under load.
constexpr int kWaitMs = 20000;

}  // namespace

// Local thumbnails read off the main thread for the file lists.
class LocalImageLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_dir = std::make_unique<TempDir>();
        QImage wide(64, 48, QImage::Format_RGB32);
        wide.fill(Qt::blue);
        QVERIFY(wide.save(path(u"wide.png"_s)));
        QImage tall(10, 40, QImage::Format_RGB32);
        tall.fill(Qt::red);
        QVERIFY(tall.save(path(u"tall.jpg"_s)));
        // Text under a .png name: the row that reads it expects no image.
        QFile text(path(u"notes.png"_s));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
    }

    void cleanup() { m_dir.reset(); }

    void readsOnlyLocalPictures_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QSize>("size");
        QTest::newRow("picture") << u"wide.png"_s << QSize(64, 48);
        QTest::newRow("missing file") << u"gone.png"_s << QSize(0, 0);
        QTest::newRow("no picture inside") << u"notes.png"_s << QSize(0, 0);
        QTest::newRow("not a local file") << u"https://127.0.0.1:20168/wide.png"_s << QSize(0, 0);
        QTest::newRow("no url") << QString() << QSize(0, 0);
    }

    void readsOnlyLocalPictures() {
        QFETCH(QString, source);
        QFETCH(QSize, size);
        LocalImageLoader loader;
        QSignalSpy finished(&loader, &LocalImageLoader::finished);
        // Something shown before, which the new source replaces at once.
        loader.setSource(url(u"tall.jpg"_s));
        QTRY_VERIFY_WITH_TIMEOUT(loader.ready(), kWaitMs);

        // Bare names become file URLs in the temporary directory; a string with a colon, such as
        // the https row, or an empty one is taken as a URL as it stands.
        loader.setSource(source.contains(u':') || source.isEmpty() ? QUrl(source) : url(source));
        // The old picture stops counting as soon as a new source is set, before the new read
        // finishes.
        QVERIFY(!loader.ready());
        // Two finished signals, one for tall.jpg and one for the new source, even when the new
        // source yields nothing.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
        // A failed read leaves a null image, whose size is 0 by 0.
        QCOMPARE(loader.ready(), !size.isEmpty());
        QCOMPARE(loader.image().size(), size);
    }

    void onlyTheLastSourceCounts() {
        LocalImageLoader loader;
        QSignalSpy changed(&loader, &LocalImageLoader::imageChanged);
        loader.setSource(url(u"wide.png"_s));
        loader.setSource(url(u"tall.jpg"_s));
        QTRY_VERIFY_WITH_TIMEOUT(loader.ready(), kWaitMs);
        QCOMPARE(loader.imageSize(), QSizeF(10, 40));
        // The first read's answer, if it comes later, is dropped.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(loader.imageSize(), QSizeF(10, 40));
        // Only the second source's result announced a change.
        QCOMPARE(changed.count(), 1);
    }

    void fittedSizeKeepsTheAspect_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QSizeF>("fitted");
        // 64 by 48 scaled by 0.5 to fit 32 wide gives 32 by 24; 10 by 40 scaled by 0.8 to fit 32
        // high gives 8 by 32.
        QTest::newRow("wide into a square") << u"wide.png"_s << QSizeF(32, 32) << QSizeF(32, 24);
        QTest::newRow("tall into a square") << u"tall.jpg"_s << QSizeF(32, 32) << QSizeF(8, 32);
        // An empty box or a failed read gives an invalid QSizeF rather than a zero size.
        QTest::newRow("empty box") << u"wide.png"_s << QSizeF(0, 32) << QSizeF();
        QTest::newRow("no picture") << u"gone.png"_s << QSizeF(32, 32) << QSizeF();
    }

    void fittedSizeKeepsTheAspect() {
        QFETCH(QString, name);
        QFETCH(QSizeF, box);
        QFETCH(QSizeF, fitted);
        LocalImageLoader loader;
        QSignalSpy finished(&loader, &LocalImageLoader::finished);
        loader.setSource(url(name));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        QCOMPARE(loader.fittedSize(box), fitted);
    }

    // A read still running when its loader goes answers no one.
    void loaderGoneBeforeTheAnswer() {
        auto* loader = new LocalImageLoader;
        loader->setSource(url(u"wide.png"_s));
        delete loader;
        // No check follows: the test passes if waiting for the pool and handling the queued events
        // never touch the deleted loader.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

private:
    QString path(const QString& name) const {
        return QString::fromStdString(m_dir->str()) + u'/' + name;
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    std::unique_ptr<TempDir> m_dir;
};

QTEST_GUILESS_MAIN(LocalImageLoaderTest)
#include "localimageloader_test.moc"
