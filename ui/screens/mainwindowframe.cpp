#include "ui/screens/mainwindowframe.h"

namespace mainwindowframe {

QRect firstFrame(std::optional<QRect> availableArea) {
    if (!availableArea) {
        return QRect(QPoint(-kFirstSize.width() / 2, -kFirstSize.height() / 2), kFirstSize);
    }
    const QSize size = kFirstSize.boundedTo(availableArea->size());
    // The area's own origin counts: a panel at the top or a second screen
    // moves the area away from (0, 0).
    const int x = availableArea->x() + (availableArea->width() - size.width()) / 2;
    const int y = availableArea->y() + (availableArea->height() - size.height()) / 2;
    return QRect(QPoint(x, y), size);
}

QSize minimumSize(std::optional<QRect> availableArea) {
    return availableArea ? kMinimumSize.boundedTo(availableArea->size()) : kMinimumSize;
}

}  // namespace mainwindowframe
