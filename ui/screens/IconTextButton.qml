import QtQuick
import Marlquin.Kit
import Marlquin.Screens

// A rounded button whose label is an image asset (fitted into 14 by 14)
// followed by the text.
StyledButton {
    id: control

    property string iconName

    contentItem: Row {
        spacing: 8

        ScaledImage {
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            boxWidth: 14
            boxHeight: 14
            width: 14
            height: 14
            cache: false
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.textColor
        }
    }
}
