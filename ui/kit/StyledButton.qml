import QtQuick
import Marlquin.Kit
import QtQuick.Templates as T

// The application's rounded button: the label padded by `vpadding` and
// `hpadding` on a filled, bordered background with corner radius 8. It is drawn
// at 60 % opacity while pressed and while disabled. By default it is filled with
// the main colour and labelled in the reverse text colour; `labelWidth` gives
// the label a fixed width. With the keyboard focus it shows a ring, and
// Return or Enter clicks it as Space does.
T.Button {
    id: control

    property color borderColor: Theme.mainColor
    property color textColor: Theme.textMainColorReverse
    property color bgColor: Theme.mainColor
    property real vpadding: 0
    property real hpadding: 0
    property real labelWidth: -1

    topPadding: vpadding
    bottomPadding: vpadding
    leftPadding: hpadding
    rightPadding: hpadding
    font: Theme.buttonFont
    opacity: !enabled || down ? 0.6 : 1.0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    // Tab reaches it; a click leaves the focus where it was (a form's field),
    // so that Return after a click still means the default button.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        implicitWidth: control.labelWidth >= 0 ? control.labelWidth : label.implicitWidth
        implicitHeight: label.implicitHeight

        Text {
            id: label
            anchors.fill: parent
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.textColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    background: Rectangle {
        radius: 8
        antialiasing: true
        color: control.bgColor
        border.width: 1
        border.color: control.borderColor

        FocusRing {
            shown: control.visualFocus
            controlRadius: 8
        }
    }
}
