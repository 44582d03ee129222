/*
 * Filters dropped or dragged URLs down to local files, and hands the files to a completion later
 * on the main thread. loadDroppedFileURLs keeps the URLs that pass isFileUrl and queues the
 * completion on the application object. DroppedFileLoader::load wraps a QML function in such a
 * completion, and accepts answers a drag with holdsFileUrls.
 */
#include "ui/screens/droppedfileloader.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

namespace {

bool isFileUrl(const QUrl& url) {
    // A local URL counts only when it converts to a non-empty path.
    return url.isLocalFile() && !url.toLocalFile().isEmpty();
}

}  // namespace

bool loadDroppedFileURLs(const QList<QUrl>& dropped,
                         std::function<void(const QList<QUrl>& urls)> completion) {
    QList<QUrl> urls;
    for (const QUrl& url : dropped) {
        if (isFileUrl(url)) {
            urls.append(url);
        }
    }
    QCoreApplication* app = QCoreApplication::instance();
    // With no files, no completion or no application object there is nothing to send, yet the drop
    // still counts as taken.
    if (urls.isEmpty() || !completion || app == nullptr) {
        return true;
    }
    // The drop event ends first; the sending starts afterwards.
    QMetaObject::invokeMethod(
        app, [urls, completion = std::move(completion)] { completion(urls); },
        Qt::QueuedConnection);
    return true;
}

bool holdsFileUrls(const QList<QUrl>& dragged) {
    return std::any_of(dragged.cbegin(), dragged.cend(), isFileUrl);
}

DroppedFileLoader::DroppedFileLoader(QObject* parent) : QObject(parent) {}

bool DroppedFileLoader::load(const QList<QUrl>& dropped, const QJSValue& completion) {
    if (!completion.isCallable()) {
        return loadDroppedFileURLs(dropped, {});
    }
    // The queued call may run after the loader is gone. Then the pointer is null, there is no
    // engine, and the QML function is not called.
    const QPointer<DroppedFileLoader> self(this);
    return loadDroppedFileURLs(dropped, [self, completion](const QList<QUrl>& urls) {
        QJSEngine* engine = self.isNull() ? nullptr : qjsEngine(self.data());
        if (engine == nullptr) {
            return;
        }
        QJSValue callback = completion;
        callback.call({engine->toScriptValue(urls)});
    });
}

bool DroppedFileLoader::accepts(const QList<QUrl>& dragged) const {
    return holdsFileUrls(dragged);
}
