import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Screens

// A tile of the devices page that is not a device ("Add a device", "Get
// help"): a 64-point image over its caption.
T.AbstractButton {
    id: tile

    property string iconName
    property string caption

    hoverEnabled: true
    padding: 0
    implicitWidth: 100
    implicitHeight: content.implicitHeight

    // Inside the bounds: the list or grid around clips what lies beyond them.
    FocusRing {
        anchors.margins: 1
        shown: tile.visualFocus
        controlRadius: 6
    }

    contentItem: Column {
        id: content
        spacing: 5

        ScaledImage {
            name: tile.iconName
            boxWidth: 64
            boxHeight: 64
            width: 64
            height: 64
            anchors.horizontalCenter: parent.horizontalCenter
        }
        AppText {
            width: tile.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: tile.caption
        }
    }
}
