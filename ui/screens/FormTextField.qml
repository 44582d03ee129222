import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Screens

// The one text field of the device forms: a plain single line without
// placeholder, as wide as its row and `fieldHeight` high, with 5 and 10
// points of inner padding, on the main background inside a square 1-point
// border in the secondary text colour. A `secret` field (a password) shows
// dots until the eye at its end is pressed, and again after a second press.
T.TextField {
    id: field

    property real fieldHeight: 25
    property bool secret: false
    readonly property bool revealed: reveal.checked
    readonly property alias revealButton: reveal

    width: parent ? parent.width : implicitWidth
    height: fieldHeight
    implicitWidth: 200
    implicitHeight: fieldHeight
    topPadding: 5
    bottomPadding: 5
    leftPadding: 10
    rightPadding: secret ? 10 + reveal.width + 4 : 10
    verticalAlignment: TextInput.AlignVCenter
    font: Theme.bodyFont
    color: AssetColors.textMainColor
    selectionColor: AssetColors.mainColor
    selectedTextColor: AssetColors.textMainColorReverse
    selectByMouse: true
    clip: true
    echoMode: secret && !revealed ? TextInput.Password : TextInput.Normal
    activeFocusOnTab: true

    background: Rectangle {
        color: AssetColors.mainBgColor
        border.width: 1
        border.color: AssetColors.textGrayColor

        // Inside the field's bounds: the field clips what lies beyond them.
        FocusRing {
            anchors.margins: 0
            shown: field.activeFocus
        }
    }

    RevealButton {
        id: reveal
        objectName: "revealButton"
        visible: field.secret
        enabled: field.secret
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
    }
}
