#pragma once

#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <functional>

class QNetworkReply;

// Fetches peers' pictures over HTTPS. Peers present self-signed certificates by
// design, so certificate errors are ignored on every reply; in return the fetch
// is narrow: https only, no credentials, cookies or redirects, at most
// kMaxBytes, 60 s for the whole transfer, and the body is only ever decoded as
// an image. One manager serves every fetch of the process.
class HttpImageFetcher : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 60 * 1000;

    explicit HttpImageFetcher(QObject* parent = nullptr);

    // The process's fetcher; use it on the main thread.
    static HttpImageFetcher& shared();

    // Starts a GET of `url`; `done` runs on this object's thread with the decoded
    // picture, or a null image when the URL is refused or anything fails. It does
    // not run when `context` is destroyed first. The reply may be aborted by the
    // caller; `done` then gets a null image.
    QNetworkReply* fetch(const QUrl& url, QObject* context, std::function<void(QImage)> done);

    static bool isAcceptedUrl(const QUrl& url);

    // The largest body accepted; kMaxBytes unless set.
    void setMaxBytes(qint64 maxBytes) { m_maxBytes = maxBytes; }

private:
    QNetworkAccessManager m_manager;
    qint64 m_maxBytes = kMaxBytes;
};
