/*
 * Gives QML an image for a URL. reload first looks in the cache; when nothing is there, it starts
 * a fetch whose callback sets the image and saves it to the cache. No load happens before
 * componentComplete, so a URL set during creation leads to a single load. A new URL, or the
 * destructor, aborts the running fetch.
 */
#include "ui/kit/httpasyncimageloader.h"

#include <QNetworkReply>

#include "ui/kit/httpasyncimagecache.h"
#include "ui/kit/httpimagefetcher.h"
#include "ui/kit/imagefit.h"

HttpAsyncImageLoader::HttpAsyncImageLoader(QObject* parent) : QObject(parent) {}

HttpAsyncImageLoader::~HttpAsyncImageLoader() {
    abortFetch();
}

void HttpAsyncImageLoader::setUrl(const QUrl& url) {
    if (m_url == url) {
        return;
    }
    m_url = url;
    emit urlChanged();
    reload();
}

void HttpAsyncImageLoader::classBegin() {
    m_complete = false;
}

void HttpAsyncImageLoader::componentComplete() {
    m_complete = true;
    reload();
}

void HttpAsyncImageLoader::reload() {
    if (!m_complete) {
        return;
    }
    // The earlier fetch is aborted first, so its reply cannot replace the image shown for the new
    // URL.
    abortFetch();
    HttpAsyncImageCache& cache = m_cache != nullptr ? *m_cache : HttpAsyncImageCache::shared();
    // An empty URL clears the image and emits finished() at once. The shared cache is used when no
    // cache of the loader's own is set.
    setImage(m_url.isEmpty() ? QImage() : cache.cachedImage(m_url));
    if (!m_image.isNull() || m_url.isEmpty()) {
        emit finished();
        return;
    }
    HttpImageFetcher& fetcher = m_fetcher != nullptr ? *m_fetcher : HttpImageFetcher::shared();
    const QUrl url = m_url;
    // The URL is captured when the fetch starts. The image is taken only if that URL still equals
    // m_url, so a late reply for an old URL is dropped. finished() is emitted either way,
    // including after a failed fetch.
    m_reply = fetcher.fetch(url, this, [this, url](const QImage& image) {
        m_reply.clear();
        emit loadingChanged();
        if (!image.isNull() && url == m_url) {
            setImage(image);
            (m_cache != nullptr ? *m_cache : HttpAsyncImageCache::shared()).save(image, url);
        }
        emit finished();
    });
    emit loadingChanged();
}

void HttpAsyncImageLoader::setImage(const QImage& image) {
    // Going from a null image to a null image is no change and emits nothing. Any other image,
    // even one equal to the current one, emits imageChanged.
    if (m_image.isNull() && image.isNull()) {
        return;
    }
    m_image = image;
    emit imageChanged();
}

void HttpAsyncImageLoader::abortFetch() {
    if (m_reply.isNull()) {
        return;
    }
    QNetworkReply* reply = m_reply.data();
    m_reply.clear();
    // The reply's signals to this loader are cut before the abort.
    reply->disconnect(this);
    reply->abort();
}

QSizeF HttpAsyncImageLoader::fittedSize(QSizeF box) const {
    // Fits the current image into `box` in Fit mode.
    return scaledImageSize(m_image.size(), box, FitMode::Fit);
}
