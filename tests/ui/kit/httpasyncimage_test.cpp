/*
 * Qt tests of the HTTP image cache, fetcher and loader, run against a local HTTPS server with a
 * self-signed certificate. They cover key derivation, URL filtering, folder and file permissions,
 * fetching once and then reading from disk, replacing unreadable files, failed and oversized
 * responses, refused URLs and competing saves. The helpers make PNG bytes, list and inspect files,
 * and drive one loader until it finishes.
 */
#include <httplib.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <string>

#include "tests/support/testhttpsserver.h"
#include "ui/kit/httpasyncimagecache.h"
#include "ui/kit/httpasyncimageloader.h"
#include "ui/kit/httpimagefetcher.h"

using namespace Qt::StringLiterals;

namespace {

// Encodes the image as PNG in memory and returns the bytes as served or written to disk.
std::string pngBytes(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

std::string pngBytes(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return pngBytes(image);
}

// A picture that does not compress: well over 10 KiB as PNG.
std::string noisePng() {
    QImage image(100, 100, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Each pixel takes the next value of a fixed-seed sequence, so the picture is the same
            // on every run.
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, seed >> 8);
        }
    }
    return pngBytes(image);
}

// A peer's HTTPS server on 127.0.0.1 with a self-signed certificate, counting
// the requests it answers. Listening starts before the constructor returns.
class SelfSignedPeer {
public:
    // Every route counts its request, including the failing ones, so tests can check how many
    // requests reached the peer.
    SelfSignedPeer() {
        m_server.get("/pic.png", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            res.set_content(pngBytes(QSize(40, 20), Qt::red), "image/png");
        });
        m_server.get("/missing", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            res.status = 404;
            res.set_content("not found", "text/plain");
        });
        m_server.get("/text", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            // The wrong body is sent with an image content type, so the failure can only come from
            // decoding it.
            res.set_content("hello, not a picture", "image/png");
        });
        m_server.get("/noise.png", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            res.set_content(noisePng(), "image/png");
        });
        // One request per connection, so that stopping need not wait for idle
        // keep-alive connections to time out.
        m_server.server().set_keep_alive_max_count(1);
        // The result of starting is kept for ok(). Tests stop early when listening failed.
        m_started = m_server.start();
    }

    bool ok() const { return m_started; }
    // The URL uses the port the server actually listens on.
    QUrl url(const QString& path) const {
        return QUrl(u"https://127.0.0.1:%1%2"_s.arg(m_server.port()).arg(path));
    }
    int requests() const { return m_requests; }

private:
    TestHttpsServer m_server;
    bool m_started = false;
    // Atomic because the handlers run on the server's threads while the test reads the count on
    // its own.
    std::atomic<int> m_requests{0};
};

// Loads `url` through a fresh loader and waits for the load to end.
QImage load(HttpAsyncImageCache* cache, const QUrl& url, HttpImageFetcher* fetcher = nullptr) {
    HttpAsyncImageLoader loader;
    loader.setCache(cache);
    loader.setFetcher(fetcher);
    QSignalSpy finished(&loader, &HttpAsyncImageLoader::finished);
    loader.setUrl(url);
    // The spy is checked before waiting, because finished may already have been emitted during
    // setUrl. After 30 seconds without it, a null image is returned.
    if (finished.isEmpty() && !finished.wait(30000)) {
        return {};
    }
    // Waits for the cache's writes, so file checks made afterwards see the finished file.
    cache->waitForPendingWrites();
    return loader.image();
}

QStringList filesIn(const QString& dir) {
    // Hidden files are listed too, so any leftover in the folder is counted.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    // Only the permission bits are returned, or 0 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Saves one picture and waits until it is on disk.
void saveOne(HttpAsyncImageCache& cache, const QUrl& url) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::green);
    cache.save(image, url);
    cache.waitForPendingWrites();
}

}  // namespace

class HttpAsyncImageTest : public QObject {
    Q_OBJECT

private slots:
    // The key depends on the whole URL. Changing the case of the path, the query's value or the
    // port each gives a different key.
    void cacheKeyIsHalfASha256OfTheWholeUrl() {
        QCOMPARE(HttpAsyncImageCache::cacheKey(
                     QUrl(u"https://192.0.2.1:20168/share/thumb/abc?mime=image/png"_s)),
                 u"a818d23f244fdc7043e31ee573b0bf53"_s);
        QCOMPARE(HttpAsyncImageCache::cacheKey(
                     QUrl(u"https://192.0.2.1:20168/share/thumb/ABC?mime=image/png"_s)),
                 u"5b06577881d8f74b40d2c16e6d1cebd7"_s);
        QVERIFY(
            HttpAsyncImageCache::cacheKey(QUrl(u"https://192.0.2.1:20168/t?mime=image/png"_s)) !=
            HttpAsyncImageCache::cacheKey(QUrl(u"https://192.0.2.1:20168/t?mime=image/jpeg"_s)));
        QVERIFY(HttpAsyncImageCache::cacheKey(QUrl(u"https://192.0.2.1:20168/t"_s)) !=
                HttpAsyncImageCache::cacheKey(QUrl(u"https://192.0.2.1:20169/t"_s)));
    }

    // A URL is accepted only when it uses https, has a host and carries no user credentials.
    void onlyPlainHttpsUrlsAreFetched_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << u"https://127.0.0.1:20168/share/thumb/x"_s << true;
        QTest::newRow("http") << u"http://127.0.0.1:20168/share/thumb/x"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("credentials") << u"https://user:pw@127.0.0.1/x"_s << false;
        QTest::newRow("no host") << u"https:///x"_s << false;
    }

    void onlyPlainHttpsUrlsAreFetched() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(HttpImageFetcher::isAcceptedUrl(QUrl(url)), accepted);
    }

    // The pictures are other devices' files: the application's cache folder
    // and the cache's own are the user's alone, whatever the umask, and so is
    // every picture. (No other case uses the shared cache.)
    void sharedCacheIsTheUsersAloneInTheApplicationsCacheFolder() {
        QTemporaryDir home;
        // The environment is set and a permissive umask applied before shared() is first called
        // here. Folders and the file made then would be 0755 and 0644 by default, so 0700 and 0600
        // must come from the cache.
        qputenv("XDG_CACHE_HOME", home.path().toUtf8());
        const mode_t oldMask = ::umask(022);
        HttpAsyncImageCache& cache = HttpAsyncImageCache::shared();
        const QUrl url(u"https://127.0.0.1:1/shared"_s);
        saveOne(cache, url);
        ::umask(oldMask);

        const QString folder = home.filePath(u"quorvane_marlquin_win"_s);
        QCOMPARE(HttpAsyncImageCache::applicationCacheFolder(), folder);
        QCOMPARE(cache.directory(), folder + u"/HttpAsyncImageCache"_s);
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(cache.directory()), mode_t(0700));
        QCOMPARE(modeOf(cache.filePath(url)), mode_t(0600));
    }

    // A folder an older version left open to everyone is closed; one that
    // belongs to another user is not used at all.
    void existingFolderIsClosedOrNotUsed() {
        QTemporaryDir dir;
        const QString open = dir.filePath(u"open"_s);
        QVERIFY(QDir().mkdir(open));
        // The folder is opened to everyone first. Constructing the cache on it must close it to
        // 0700.
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
        const QUrl url(u"https://127.0.0.1:1/a"_s);
        {
            HttpAsyncImageCache cache(open);
            QCOMPARE(modeOf(open), mode_t(0700));
            saveOne(cache, url);
            QCOMPARE(modeOf(cache.filePath(url)), mode_t(0600));
            QVERIFY(!cache.cachedImage(url).isNull());
        }
        if (::geteuid() != 0) {
            QSKIP("only root can give a folder to another user");
        }
        constexpr uid_t kNobody = 65534;
        const QString theirs = dir.filePath(u"theirs"_s);
        QVERIFY(QDir().mkdir(theirs));
        QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 0755) == 0);
        // A stored picture is copied into the other user's folder. A null read then shows the
        // folder is not read at all, not merely that the file is missing.
        QVERIFY(QFile::copy(open + u'/' + HttpAsyncImageCache::cacheKey(url),
                            theirs + u'/' + HttpAsyncImageCache::cacheKey(url)));
        QVERIFY(::chown(QFile::encodeName(theirs).constData(), kNobody, kNobody) == 0);
        HttpAsyncImageCache cache(theirs);
        QVERIFY(cache.cachedImage(url).isNull());
        // The save adds no file, and the folder keeps its 0755 mode: the one copied file stays
        // alone.
        saveOne(cache, QUrl(u"https://127.0.0.1:1/b"_s));
        QCOMPARE(filesIn(theirs).size(), 1);
        QCOMPARE(modeOf(theirs), mode_t(0755));
    }

    void missFetchesOnceThenHits() {
        SelfSignedPeer peer;
        QVERIFY(peer.ok());
        QTemporaryDir dir;
        HttpAsyncImageCache cache(dir.filePath(u"HttpAsyncImageCache"_s));
        const QUrl url = peer.url(u"/pic.png"_s);

        const QImage fetched = load(&cache, url);
        QCOMPARE(fetched.size(), QSize(40, 20));
        QCOMPARE(peer.requests(), 1);
        // After the first load, the folder holds exactly one file, named by the URL's key.
        QCOMPARE(filesIn(cache.directory()), QStringList{HttpAsyncImageCache::cacheKey(url)});
        QImage stored(cache.filePath(url), "PNG");
        QCOMPARE(stored.size(), QSize(40, 20));
        QCOMPARE(stored.pixelColor(5, 5).rgb(), QColor(Qt::red).rgb());

        // A second appearance finds the file and asks no one.
        QCOMPARE(load(&cache, url).size(), QSize(40, 20));
        QCOMPARE(peer.requests(), 1);
    }

    void unreadableCacheFileIsFetchedAndReplaced() {
        SelfSignedPeer peer;
        QVERIFY(peer.ok());
        QTemporaryDir dir;
        HttpAsyncImageCache cache(dir.path());
        const QUrl url = peer.url(u"/pic.png"_s);
        // Garbage is placed at the cache's own path, so the first lookup finds a file it cannot
        // decode.
        QFile broken(cache.filePath(url));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("these bytes are no picture");
        broken.close();

        QCOMPARE(load(&cache, url).size(), QSize(40, 20));
        QCOMPARE(peer.requests(), 1);
        QCOMPARE(cache.cachedImage(url).size(), QSize(40, 20));
        // Written through a temporary file and renamed: nothing else is left.
        QCOMPARE(filesIn(dir.path()), QStringList{HttpAsyncImageCache::cacheKey(url)});
    }

    void failuresLeaveNothingBehind_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("404 with a text body") << u"/missing"_s;
        QTest::newRow("body that is not a picture") << u"/text"_s;
    }

    void failuresLeaveNothingBehind() {
        QFETCH(QString, path);
        SelfSignedPeer peer;
        QVERIFY(peer.ok());
        QTemporaryDir dir;
        HttpAsyncImageCache cache(dir.path());
        // A 404 and an undecodable body both give a null image after exactly one request, and
        // nothing is written.
        QVERIFY(load(&cache, peer.url(path)).isNull());
        QCOMPARE(peer.requests(), 1);
        QVERIFY(filesIn(dir.path()).isEmpty());
    }

    void bodiesOverTheCapAreDropped() {
        SelfSignedPeer peer;
        QVERIFY(peer.ok());
        QTemporaryDir dir;
        HttpAsyncImageCache cache(dir.path());
        HttpImageFetcher small;
        // The noise picture is larger than this 10 KiB cap, so its body is dropped and nothing is
        // stored.
        small.setMaxBytes(10 * 1024);
        QVERIFY(load(&cache, peer.url(u"/noise.png"_s), &small).isNull());
        QVERIFY(filesIn(dir.path()).isEmpty());
        // The same picture under the normal cap is fine.
        HttpImageFetcher normal;
        QCOMPARE(load(&cache, peer.url(u"/noise.png"_s), &normal).size(), QSize(100, 100));
    }

    void refusedUrlEndsWithoutARequest() {
        SelfSignedPeer peer;
        QVERIFY(peer.ok());
        QTemporaryDir dir;
        HttpAsyncImageCache cache(dir.path());
        QUrl url = peer.url(u"/pic.png"_s);
        // Only the scheme changes. The URL is refused before any connection, so the peer's count
        // stays 0.
        url.setScheme(u"http"_s);
        QVERIFY(load(&cache, url).isNull());
        QCOMPARE(peer.requests(), 0);
    }

    void lastSaveWinsAndAFolderThatCannotBeMadeStoresNothing() {
        QTemporaryDir dir;
        HttpAsyncImageCache cache(dir.path());
        const QUrl url(u"https://127.0.0.1:1/a"_s);
        QImage small(4, 4, QImage::Format_ARGB32);
        small.fill(Qt::green);
        QImage large(8, 2, QImage::Format_ARGB32);
        large.fill(Qt::blue);
        // Both saves are queued before waiting. The later 8 x 2 picture is the one read back.
        cache.save(small, url);
        cache.save(large, url);
        cache.waitForPendingWrites();
        QCOMPARE(cache.cachedImage(url).size(), QSize(8, 2));

        // A plain file where the folder should be: no folder, no crash, no picture.
        QFile blocker(dir.filePath(u"blocked"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The parent path is a plain file, so the cache's folder cannot be made.
        HttpAsyncImageCache unusable(dir.filePath(u"blocked/HttpAsyncImageCache"_s));
        unusable.save(small, url);
        unusable.waitForPendingWrites();
        QVERIFY(unusable.cachedImage(url).isNull());
    }
};

QTEST_MAIN(HttpAsyncImageTest)
#include "httpasyncimage_test.moc"
