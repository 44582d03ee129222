import QtQuick
import Marlquin.Kit
import QtQuick.Templates as T

// A message-box button, coloured by its role: cancel is quiet (the card's
// background with a grey border), destructive red, every other role the accent. Its label area is
// at least 60 pixels wide; a pressed button draws its fill at 70 %. With the
// keyboard focus it shows a ring, and Return or Enter clicks it.
T.Button {
    id: control

    property int role: ButtonRole.None

    readonly property color textColor: role === ButtonRole.Cancel ? Theme.secondaryTextColor : role === ButtonRole.Destructive ? Theme.textOnDestructiveColor : Theme.textMainColorReverse
    readonly property color fillColor: role === ButtonRole.Cancel ? Theme.mainBgColor : role === ButtonRole.Destructive ? Theme.destructiveColor : Theme.mainColor
    readonly property color borderColor: role === ButtonRole.Cancel ? Theme.secondaryBorderColor : role === ButtonRole.Destructive ? Theme.destructiveColor : Theme.mainColor

    topPadding: 8
    bottomPadding: 8
    leftPadding: 14
    rightPadding: 14
    font: Theme.buttonFont
    implicitWidth: Math.max(60, implicitContentWidth) + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    // Tab reaches it; a click leaves the focus where it was (a form's field),
    // so that Return after a click still means the default button.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 8
        antialiasing: true
        color: Qt.rgba(control.fillColor.r, control.fillColor.g, control.fillColor.b, control.down ? 0.7 : 1.0)
        border.width: 1
        border.color: control.borderColor

        FocusRing {
            shown: control.visualFocus
            controlRadius: 8
        }
    }
}
