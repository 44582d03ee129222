import QtQuick
import Marlquin.Kit

// A picture on another device, shown fitted into `scaledSize` (aspect kept) once
// it has been found in the disk cache or fetched; until then, or without a
// scaled size, the `placeholder` is shown.
Item {
    id: root

    required property url url
    property size scaledSize: Qt.size(-1, -1)
    property Component placeholder
    readonly property bool showsImage: loader.ready && scaledSize.width > 0 && scaledSize.height > 0
    readonly property size fitted: showsImage ? loader.fittedSize(scaledSize) : Qt.size(0, 0)

    implicitWidth: showsImage ? fitted.width : (placeholderLoader.item ? placeholderLoader.item.implicitWidth : 0)
    implicitHeight: showsImage ? fitted.height : (placeholderLoader.item ? placeholderLoader.item.implicitHeight : 0)

    HttpAsyncImageLoader {
        id: loader
        url: root.url
    }

    PaintedImage {
        anchors.centerIn: parent
        width: root.fitted.width
        height: root.fitted.height
        visible: root.showsImage
        image: loader.image
    }

    Loader {
        id: placeholderLoader
        anchors.centerIn: parent
        active: !root.showsImage
        sourceComponent: root.placeholder
    }
}
