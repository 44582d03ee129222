import QtQuick
import Marlquin.Kit

// An image asset of the application redrawn to fit (or, with `fill`, to cover)
// `boxWidth` by `boxHeight`; with `cache` the redrawn image is kept for the
// process. An empty or unknown name draws nothing.
PaintedImage {
    property string name
    property real boxWidth
    property real boxHeight
    property bool fill: false
    property bool cache: true

    image: ScaledImageCache.scaledNamedImage(name, boxWidth, boxHeight, fill, cache)
}
