#pragma once

#include <QRect>
#include <QSize>
#include <optional>

// The main window's size limits and where it first opens.
namespace mainwindowframe {

inline constexpr QSize kFirstSize{1000, 650};
inline constexpr QSize kMinimumSize{850, 600};

// The first frame: the first size centred in the screen's available area, or
// at (-500, -325) when there is no screen.
QRect firstFrame(std::optional<QRect> availableArea);

}  // namespace mainwindowframe
