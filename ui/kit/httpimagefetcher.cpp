/*
 * Builds the narrow HTTPS picture fetch. The constructor sets up the one manager. isAcceptedUrl
 * screens each URL. fetch starts the GET and wires three handlers on the reply: one for
 * certificate errors, one that enforces the size cap as data arrives, and one that decodes the
 * finished body for the caller. The caller's context object decides where `done` runs and whether
 * it runs at all.
 */
#include "ui/kit/httpimagefetcher.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

HttpImageFetcher::HttpImageFetcher(QObject* parent) : QObject(parent), m_manager(this) {
    m_manager.setCookieJar(nullptr);
    // Redirects are not followed, so a 3xx reply simply finishes with its own body, which yields a
    // picture only if that body decodes as one.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Replies delete themselves after finishing, so a caller must not delete the returned reply
    // and should not use it past finished.
    m_manager.setAutoDeleteReplies(true);
}

HttpImageFetcher& HttpImageFetcher::shared() {
    // Created on first use and never destroyed, so it outlives every loader that holds a reference
    // to it.
    static HttpImageFetcher* const instance = new HttpImageFetcher;
    return *instance;
}

bool HttpImageFetcher::isAcceptedUrl(const QUrl& url) {
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

QNetworkReply* HttpImageFetcher::fetch(const QUrl& url, QObject* context,
                                       std::function<void(QImage)> done) {
    if (!isAcceptedUrl(url)) {
        // A refusal is reported later, just like a failed transfer, so `done` always runs after
        // fetch returns. If `context` is destroyed first, the call is dropped.
        QTimer::singleShot(0, context, [done] { done({}); });
        return nullptr;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);

    QNetworkReply* reply = m_manager.get(request);
    // A read buffer size of 0 means unlimited, so the whole body stays in the reply until the
    // finished handler reads it.
    reply->setReadBufferSize(0);
    connect(reply, &QNetworkReply::sslErrors, reply,
            [reply](const QList<QSslError>&) { reply->ignoreSslErrors(); });
    // Copied so each reply keeps the limit that was in force when it started, even if setMaxBytes
    // changes it later.
    const qint64 maxBytes = m_maxBytes;
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, maxBytes](qint64 received, qint64 total) {
                // When the length is unknown, total is -1, so only the received count can trip the
                // cap. With a 16 MiB cap, a declared 20 MiB length aborts at the first progress
                // signal.
                if (received > maxBytes || total > maxBytes) {
                    reply->abort();
                }
            });
    QPointer<QObject> guard(context);
    connect(reply, &QNetworkReply::finished, context, [reply, guard, done, maxBytes] {
        if (guard.isNull()) {
            return;
        }
        // The status is not looked at: whatever the body is, it is used only when
        // it decodes as an image.
        const bool aborted = reply->error() == QNetworkReply::OperationCanceledError;
        // An aborted reply gives an empty body, so both the size cap and a caller's abort end in a
        // null image.
        const QByteArray body = aborted ? QByteArray() : reply->readAll();
        done(body.size() > maxBytes ? QImage() : QImage::fromData(body));
    });
    return reply;
}
