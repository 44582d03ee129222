#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QUrl>

// Reads the picture of a local file URL (a thumbnail this device keeps) on a
// pool thread and hands it to the view, which draws it with the kit's
// PaintedImage. `image` is null while it loads, for an empty or non-local
// URL and when the file is missing or no picture. Only the answer for the
// URL set last is kept. Main thread only.
class LocalImageLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY imageChanged)
    Q_PROPERTY(QSizeF imageSize READ imageSize NOTIFY imageChanged)

public:
    explicit LocalImageLoader(QObject* parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    QImage image() const { return m_image; }
    bool ready() const { return !m_image.isNull(); }
    QSizeF imageSize() const { return m_image.size(); }

    // The size at which the picture fits into `box`, aspect kept; empty while
    // there is no picture.
    Q_INVOKABLE QSizeF fittedSize(QSizeF box) const;

signals:
    void sourceChanged();
    void imageChanged();
    // A read ended, with or without a picture.
    void finished();

private:
    void setImage(const QImage& image);

    QUrl m_source;
    QImage m_image;
    // Numbers the reads, so an answer for an earlier source is dropped.
    quint64 m_generation = 0;
};
