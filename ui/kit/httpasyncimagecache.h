#pragma once

#include <QImage>
#include <QString>
#include <QThreadPool>
#include <QUrl>

// Pictures fetched from peers, kept as PNG files so that a URL is fetched only
// once. Each file is named after the first 16 bytes of the SHA-256 of the URL's
// full text, in lower-case hexadecimal. Files are never removed. The pictures
// are other devices' files: the folder is the user's alone (0700) and so is
// every file in it (0600).
class HttpAsyncImageCache {
public:
    // Creates `directory` when it is missing, and takes away the access of
    // others to one that is there. A folder that cannot be made, or belongs to
    // another user, leaves a cache that finds nothing and cannot store.
    explicit HttpAsyncImageCache(QString directory);
    ~HttpAsyncImageCache();
    HttpAsyncImageCache(const HttpAsyncImageCache&) = delete;
    HttpAsyncImageCache& operator=(const HttpAsyncImageCache&) = delete;

    // The application's cache, in "HttpAsyncImageCache" of the application's
    // own cache folder ($XDG_CACHE_HOME/quorvane_marlquin_win, else
    // ~/.cache/quorvane_marlquin_win), which is made the user's alone too.
    static HttpAsyncImageCache& shared();
    static QString applicationCacheFolder();

    static QString cacheKey(const QUrl& url);
    QString directory() const { return m_directory; }
    QString filePath(const QUrl& url) const;

    // The picture stored for `url`; null when there is none or it does not decode.
    QImage cachedImage(const QUrl& url) const;

    // Encodes `image` as PNG now and writes it later on a worker, atomically, so
    // that a reader never sees half a file. Two saves of one URL: the last wins.
    void save(const QImage& image, const QUrl& url);
    void waitForPendingWrites();

private:
    QString m_directory;
    bool m_usable = false;
    QThreadPool m_writer;
};
