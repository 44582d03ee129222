/*
 * Computes the aspect-preserving size at which an image fits in or fills a box, and redraws images
 * at that size.
 */
#include "ui/kit/imagefit.h"

#include <algorithm>

QSizeF scaledImageSize(QSizeF image, QSizeF box, FitMode mode) {
    if (image.isEmpty() || box.isEmpty()) {
        return {};
    }
    const double sx = box.width() / image.width();
    const double sy = box.height() / image.height();
    // Fit takes the smaller factor and Fill the larger. For a 200×100 image in a 100×100 box, sx
    // is 0.5 and sy is 1, so Fit gives 100×50 and Fill 200×100.
    const double s = mode == FitMode::Fill ? std::max(sx, sy) : std::min(sx, sy);
    return image * s;
}

QImage scaleImage(const QImage& image, QSizeF box, FitMode mode) {
    const QSize target = scaledImageSize(image.size(), box, mode).toSize();
    if (image.isNull() || target.isEmpty()) {
        return {};
    }
    if (target == image.size()) {
        return image;
    }
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
