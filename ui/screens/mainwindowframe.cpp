#include "ui/screens/mainwindowframe.h"

namespace mainwindowframe {

QRect firstFrame(std::optional<QRect> availableArea) {
    if (!availableArea) {
        return QRect(QPoint(-kFirstSize.width() / 2, -kFirstSize.height() / 2), kFirstSize);
    }
    // The area's own origin counts: a panel at the top or a second screen
    // moves the area away from (0, 0).
    const int x = availableArea->x() + (availableArea->width() - kFirstSize.width()) / 2;
    const int y = availableArea->y() + (availableArea->height() - kFirstSize.height()) / 2;
    return QRect(QPoint(x, y), kFirstSize);
}

}  // namespace mainwindowframe
