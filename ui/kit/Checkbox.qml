import QtQuick
import Marlquin.Kit
import QtQuick.Templates as T

// The square check box of list rows: the icon alone. A click flips `checked`
// and then reports the new state through checkClicked(). With `fixedState` the
// box shows what its owner binds and a click only reports that state.
T.AbstractButton {
    id: control

    property real iconWidth: 14
    property color iconColor: Theme.mainColor
    property bool fixedState: false

    signal checkClicked(bool state)

    checkable: false
    padding: 0
    implicitWidth: iconWidth
    implicitHeight: iconWidth
    focusPolicy: Qt.StrongFocus

    contentItem: SymbolIcon {
        name: control.checked ? "checkmark.square.fill" : "square"
        color: control.iconColor
        // The check on the filled box: the colour of texts on the accent.
        markColor: Theme.textMainColorReverse
    }

    FocusRing {
        shown: control.visualFocus
        controlRadius: 2
    }

    onClicked: {
        if (!fixedState)
            checked = !checked;
        checkClicked(checked);
    }
}
