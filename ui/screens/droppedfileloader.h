#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

// Turns what was dropped on a device tile into the list of file URLs to send.
// Items that are no local file are left out. `completion` gets the list on
// the main thread's next turn, once, and only when the list holds at least
// one URL; nothing happens for a drop without files. Always true: the drop
// counts as taken at once. Main thread only.
bool loadDroppedFileURLs(const QList<QUrl>& dropped,
                         std::function<void(const QList<QUrl>& urls)> completion);

// Whether a drag holds at least one local file, so a tile may take it.
bool holdsFileUrls(const QList<QUrl>& dragged);

// The loader as QML calls it from a DropArea.
class DroppedFileLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit DroppedFileLoader(QObject* parent = nullptr);

    // `completion` is a function taking the array of URLs.
    Q_INVOKABLE bool load(const QList<QUrl>& dropped, const QJSValue& completion);
    Q_INVOKABLE bool accepts(const QList<QUrl>& dragged) const;
};
