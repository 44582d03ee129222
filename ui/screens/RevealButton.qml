import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Screens

// The eye beside a password: pressed, it shows the password in clear until
// it is pressed again. Its name says what it does, never the password.
T.AbstractButton {
    id: button

    checkable: true
    padding: 2
    implicitWidth: 20
    implicitHeight: 20
    Accessible.name: checked ? qsTr("Hide password") : qsTr("Show password")

    contentItem: SymbolIcon {
        name: button.checked ? "eye.slash" : "eye"
        color: AssetColors.textGrayColor
    }

    background: Item {
        FocusRing {
            shown: button.visualFocus
            controlRadius: 4
        }
    }
}
