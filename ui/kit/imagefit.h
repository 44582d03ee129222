#pragma once

#include <QImage>
#include <QSizeF>

// How an image meets a box: Fit keeps it inside (one side touches), Fill covers
// the box (one side overflows). Both keep the aspect ratio and never crop.
enum class FitMode { Fit, Fill };

// The size of an image of `image` size scaled into `box`; empty when either is empty.
QSizeF scaledImageSize(QSizeF image, QSizeF box, FitMode mode);

// `image` redrawn at scaledImageSize(), rounded to whole pixels; null when empty.
QImage scaleImage(const QImage& image, QSizeF box, FitMode mode);
