#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>

class HttpAsyncImageCache;
class HttpImageFetcher;
class QNetworkReply;

// Finds the picture at `url` in the disk cache or fetches it from the peer, and
// stores a fetched picture in the cache. Every failure is silent: `image` stays
// null and the view keeps its placeholder. Each (re)load tries the cache first.
class HttpAsyncImageLoader : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY imageChanged)
    Q_PROPERTY(QSizeF imageSize READ imageSize NOTIFY imageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    explicit HttpAsyncImageLoader(QObject* parent = nullptr);
    ~HttpAsyncImageLoader() override;

    // Tests hand in their own cache and fetcher; both must outlive the loader.
    void setCache(HttpAsyncImageCache* cache) { m_cache = cache; }
    void setFetcher(HttpImageFetcher* fetcher) { m_fetcher = fetcher; }

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url);
    QImage image() const { return m_image; }
    bool ready() const { return !m_image.isNull(); }
    QSizeF imageSize() const { return m_image.size(); }
    bool loading() const { return !m_reply.isNull(); }

    Q_INVOKABLE void reload();
    // The size at which the picture fits into `box`, aspect kept; empty while
    // there is no picture or the box is empty.
    Q_INVOKABLE QSizeF fittedSize(QSizeF box) const;

    void classBegin() override;
    void componentComplete() override;

signals:
    void urlChanged();
    void imageChanged();
    void loadingChanged();
    // Emitted when a load ends, with or without a picture.
    void finished();

private:
    void setImage(const QImage& image);
    void abortFetch();

    QUrl m_url;
    QImage m_image;
    bool m_complete = true;
    HttpAsyncImageCache* m_cache = nullptr;
    HttpImageFetcher* m_fetcher = nullptr;
    QPointer<QNetworkReply> m_reply;
};
