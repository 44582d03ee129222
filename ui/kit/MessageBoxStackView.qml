import QtQuick
import Marlquin.Kit

// Shows the last box of `stack` over the whole window, or nothing while the
// stack is empty (then it takes no clicks).
Item {
    id: root

    required property MessageBoxStack stack
    readonly property alias boxView: loader.item

    Loader {
        id: loader
        active: root.stack.hasTop
        sourceComponent: MessageBoxView {
            message: root.stack.topTitle
            icon: root.stack.topIcon
            buttons: root.stack.buttons
        }
    }
}
