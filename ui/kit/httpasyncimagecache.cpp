#include "ui/kit/httpasyncimagecache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "platform/datadirs.h"

HttpAsyncImageCache::HttpAsyncImageCache(QString directory) : m_directory(std::move(directory)) {
    QDir().mkpath(m_directory);
    m_writer.setMaxThreadCount(1);  // keeps the saves of one URL in order
}

HttpAsyncImageCache::~HttpAsyncImageCache() {
    m_writer.waitForDone();
}

HttpAsyncImageCache& HttpAsyncImageCache::shared() {
    // Kept for the whole process and never destroyed, so that a late write
    // never races the end of the program's static objects.
    static HttpAsyncImageCache* const instance = new HttpAsyncImageCache(
        QString::fromStdString(platform::cachesDir()) + QStringLiteral("/HttpAsyncImageCache"));
    return *instance;
}

QString HttpAsyncImageCache::cacheKey(const QUrl& url) {
    const QByteArray digest = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

QString HttpAsyncImageCache::filePath(const QUrl& url) const {
    return m_directory + u'/' + cacheKey(url);
}

QImage HttpAsyncImageCache::cachedImage(const QUrl& url) const {
    QFile file(filePath(url));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QImage::fromData(file.readAll());
}

void HttpAsyncImageCache::save(const QImage& image, const QUrl& url) {
    if (image.isNull()) {
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return;
    }
    const QString path = filePath(url);
    m_writer.start([path, png] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(png);
        file.commit();  // a failed write leaves the old file, or none
    });
}

void HttpAsyncImageCache::waitForPendingWrites() {
    m_writer.waitForDone();
}
