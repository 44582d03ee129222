#include "ui/kit/httpasyncimagecache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

#include "core/records/appdatadir.h"
#include "platform/atomicfile.h"
#include "platform/datadirs.h"

namespace {

// Pictures of other devices' files: for the user's eyes alone.
constexpr mode_t kCacheFileMode = 0600;

bool makePrivate(const QString& directory) {
    return platform::makePrivateDirectory(directory.toStdString()) ==
           platform::PrivateDirectory::Ready;
}

}  // namespace

HttpAsyncImageCache::HttpAsyncImageCache(QString directory)
    : m_directory(std::move(directory)), m_usable(makePrivate(m_directory)) {
    m_writer.setMaxThreadCount(1);  // keeps the saves of one URL in order
}

HttpAsyncImageCache::~HttpAsyncImageCache() {
    m_writer.waitForDone();
}

HttpAsyncImageCache& HttpAsyncImageCache::shared() {
    // Kept for the whole process and never destroyed, so that a late write
    // never races the end of the program's static objects.
    static HttpAsyncImageCache* const instance = [] {
        const QString folder = applicationCacheFolder();
        makePrivate(folder);
        return new HttpAsyncImageCache(folder + QStringLiteral("/HttpAsyncImageCache"));
    }();
    return *instance;
}

QString HttpAsyncImageCache::applicationCacheFolder() {
    return QString::fromStdString(platform::cachesDir() + "/" + kDataDirName);
}

QString HttpAsyncImageCache::cacheKey(const QUrl& url) {
    const QByteArray digest = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

QString HttpAsyncImageCache::filePath(const QUrl& url) const {
    return m_directory + u'/' + cacheKey(url);
}

QImage HttpAsyncImageCache::cachedImage(const QUrl& url) const {
    if (!m_usable) {
        return {};
    }
    QFile file(filePath(url));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QImage::fromData(file.readAll());
}

void HttpAsyncImageCache::save(const QImage& image, const QUrl& url) {
    if (!m_usable || image.isNull()) {
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return;
    }
    const std::string path = filePath(url).toStdString();
    m_writer.start([path, png] {
        // A failed write leaves the old file, or none.
        platform::writeFileAtomically(
            path, std::string_view(png.constData(), static_cast<size_t>(png.size())),
            kCacheFileMode);
    });
}

void HttpAsyncImageCache::waitForPendingWrites() {
    m_writer.waitForDone();
}
