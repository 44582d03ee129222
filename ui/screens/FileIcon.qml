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
    readonly property bool showsThumbnail: thumbnail.status === Image.Ready

    width: side
    height: side

    Image {
        id: thumbnail
        anchors.fill: parent
        source: icon.thumbnailUrl
        asynchronous: true
        fillMode: icon.fit ? Image.PreserveAspectFit : Image.Stretch
        sourceSize.width: 2 * icon.side
        sourceSize.height: 2 * icon.side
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
