import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Screens

// The one text field of the device forms: a plain single line without
// placeholder, as wide as its row and `fieldHeight` high, with 5 and 10
// points of inner padding, on the main background inside a square 1-point
// border in the secondary text colour. Passwords are shown in clear.
T.TextField {
    id: field

    property real fieldHeight: 25

    width: parent ? parent.width : implicitWidth
    height: fieldHeight
    implicitWidth: 200
    implicitHeight: fieldHeight
    topPadding: 5
    bottomPadding: 5
    leftPadding: 10
    rightPadding: 10
    verticalAlignment: TextInput.AlignVCenter
    font: Theme.bodyFont
    color: AssetColors.textMainColor
    selectionColor: AssetColors.mainColor
    selectedTextColor: AssetColors.textMainColorReverse
    selectByMouse: true
    clip: true
    echoMode: TextInput.Normal

    background: Rectangle {
        color: AssetColors.mainBgColor
        border.width: 1
        border.color: AssetColors.textGrayColor
    }
}
