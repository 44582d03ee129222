#pragma once

#include <QRect>
#include <QSize>
#include <optional>

// The main window's size limits and where it first opens.
namespace mainwindowframe {

inline constexpr QSize kFirstSize{1000, 650};
inline constexpr QSize kMinimumSize{850, 600};

// The first frame: the first size, cut to the screen's available area when
// the area is smaller (a scaled-up screen), centred in that area; at
// (-500, -325) when there is no screen.
QRect firstFrame(std::optional<QRect> availableArea);

// The smallest size the user may make the window: the minimum, cut to the
// screen's available area when even that does not fit.
QSize minimumSize(std::optional<QRect> availableArea);

}  // namespace mainwindowframe
