/*
 * Draws the image stretched over the item's bounds with smooth scaling, and skips repainting when
 * the same image data is set again.
 */
#include "ui/kit/paintedimage.h"

#include <QPainter>

PaintedImage::PaintedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PaintedImage::setImage(const QImage& image) {
    // Equal cache keys mean the same shared image data, so binding an unchanged image again
    // neither repaints nor emits imageChanged.
    if (m_image.cacheKey() == image.cacheKey()) {
        return;
    }
    m_image = image;
    setImplicitSize(image.width(), image.height());
    update();
    emit imageChanged();
}

void PaintedImage::paint(QPainter* painter) {
    if (m_image.isNull()) {
        return;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}
