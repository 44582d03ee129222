import QtQuick
import Marlquin.Kit
import Marlquin.Screens

// The picture of a file in a list: its local thumbnail stretched or fitted
// into the square, or the plain file icon while there is none, while it
// loads and when it cannot be read.
Item {
    id: icon

    // A local file URL, or "" for no thumbnail.
    property string thumbnailUrl
    property real side: 24
    // Keep the thumbnail's aspect (true) or stretch it over the square.
    property bool fit: false
    readonly property bool showsThumbnail: loader.ready
    readonly property size thumbnailSize: !showsThumbnail ? Qt.size(0, 0) : fit ? loader.fittedSize(Qt.size(side, side)) : Qt.size(side, side)

    width: side
    height: side

    LocalImageLoader {
        id: loader
        source: icon.thumbnailUrl
    }

    PaintedImage {
        objectName: "thumbnail"
        anchors.centerIn: parent
        width: icon.thumbnailSize.width
        height: icon.thumbnailSize.height
        image: loader.image
        visible: icon.showsThumbnail
    }

    ScaledImage {
        objectName: "fileIcon"
        anchors.fill: parent
        name: "icon_file"
        boxWidth: icon.side
        boxHeight: icon.side
        visible: !icon.showsThumbnail
    }
}
