import QtQuick
import Marlquin.Kit
import QtQuick.Templates as T

// Hosts one card over the whole window while it exists: a modal layer, not
// dimmed and never closing by itself, so clicks, Tab and other keys stay with the
// card, and the card centred and movable by dragging. The layer shown last
// holds the keyboard focus: Escape and Return (or Enter) that the card's
// controls leave alone reach it as escapePressed() and enterPressed(). When
// it goes, the focus returns to the layer under it.
Item {
    id: layer

    signal escapePressed
    signal enterPressed

    default property Item card
    // Where the card's centre starts; unset, the card starts centred.
    property alias cardPos: movable.pos
    readonly property real areaWidth: popup.width
    readonly property real areaHeight: popup.height
    readonly property alias popup: popup

    T.Popup {
        id: popup
        parent: T.Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        dim: false
        focus: true
        closePolicy: T.Popup.NoAutoClose

        // Nearly, not fully, transparent: the window stays visible around the card.
        background: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.000001)
        }

        // The card's controls get the keys first; what they leave comes here.
        contentItem: FocusScope {
            focus: true

            Keys.onEscapePressed: layer.escapePressed()
            Keys.onReturnPressed: layer.enterPressed()
            Keys.onEnterPressed: layer.enterPressed()

            Movable {
                id: movable
                anchors.fill: parent
                content: layer.card
            }
        }
    }

    Component.onCompleted: popup.open()
    // A layer taken away (its Loader turned off) may live on until the event
    // loop's next turn; closed at once, it takes no more clicks meanwhile.
    Component.onDestruction: popup.close()
}
