/*
 * Loads the picture of a local file URL off the main thread and publishes it as a property.
 * setSource clears the current image, counts up a generation number and starts a pool task that
 * reads the file with its orientation applied. The result is posted back to the main thread. There
 * it is set, and finished is emitted, only when no newer source arrived in between.
 */
#include "ui/screens/localimageloader.h"

#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include "ui/models/mainthread.h"

LocalImageLoader::LocalImageLoader(QObject* parent) : QObject(parent) {}

void LocalImageLoader::setSource(const QUrl& source) {
    if (m_source == source) {
        return;
    }
    m_source = source;
    // Example: source A starts read 1, then B starts read 2. When read 1 ends, m_generation is 2,
    // so A's picture is dropped.
    const quint64 generation = ++m_generation;
    setImage({});
    emit sourceChanged();
    if (!source.isLocalFile()) {
        emit finished();
        return;
    }
    const QString path = source.toLocalFile();
    QPointer<LocalImageLoader> self(this);
    QThreadPool::globalInstance()->start([self = std::move(self), path, generation]() mutable {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        postToMainThread(std::move(self),
                         [image = std::move(image), generation](LocalImageLoader* loader) {
                             if (loader->m_generation != generation) {
                                 return;
                             }
                             loader->setImage(image);
                             emit loader->finished();
                         });
    });
}

QSizeF LocalImageLoader::fittedSize(QSizeF box) const {
    if (m_image.isNull() || box.isEmpty()) {
        return {};
    }
    return QSizeF(m_image.size()).scaled(box, Qt::KeepAspectRatio);
}

void LocalImageLoader::setImage(const QImage& image) {
    if (image.isNull() && m_image.isNull()) {
        return;
    }
    m_image = image;
    emit imageChanged();
}
