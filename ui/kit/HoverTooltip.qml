import QtQuick
import Marlquin.Kit
import QtQuick.Templates as T

// Shows `text` in a small popover under its parent view while the pointer rests
// on that view; it fades in and out over 0.15 s. Place it inside the view.
Item {
    id: tip

    property string text
    readonly property bool hovering: hover.hovered
    readonly property alias popover: popover

    anchors.fill: parent

    HoverHandler {
        id: hover
    }

    T.Popup {
        id: popover
        y: tip.height + 8
        x: (tip.width - width) / 2
        visible: hover.hovered && tip.text !== ""
        modal: false
        focus: false
        closePolicy: T.Popup.NoAutoClose
        padding: 8
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

        enter: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: 150
                easing.type: Easing.InOutQuad
            }
        }
        exit: Transition {
            NumberAnimation {
                property: "opacity"
                from: 1
                to: 0
                duration: 150
                easing.type: Easing.InOutQuad
            }
        }

        background: Item {
            Rectangle {
                // the arrow, pointing up at the view
                width: 10
                height: 10
                rotation: 45
                x: (parent.width - width) / 2
                y: -width / 2
                color: Theme.mainBgColor
                border.color: Theme.secondaryBorderColor
            }
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: Theme.mainBgColor
                border.color: Theme.secondaryBorderColor
            }
            Rectangle {
                // covers the arrow's lower half and the border under it
                width: 9
                height: 6
                x: (parent.width - width) / 2
                y: 1
                color: Theme.mainBgColor
            }
        }

        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.textMainColor
        }
    }
}
