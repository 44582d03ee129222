import QtQuick
import Marlquin.Kit
import QtQuick.Templates as T

// A floating card: its content 25 pixels inside a rounded (radius 12) background
// with a soft shadow all round. The shadow is drawn with translucent rounded
// rectangles, which every renderer can draw.
T.Control {
    id: card

    property color backgroundColor: Theme.mainBgColor

    padding: 25
    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + leftPadding + rightPadding
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + topPadding + bottomPadding

    background: Item {
        Repeater {
            model: 5
            Rectangle {
                required property int index
                anchors.fill: parent
                anchors.margins: -2 * (index + 1)
                radius: 12 + 2 * (index + 1)
                color: Qt.rgba(0, 0, 0, 0.055)
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            antialiasing: true
            color: card.backgroundColor
        }
    }
}
