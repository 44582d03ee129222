import QtQuick
import Marlquin.Kit

// Shows which control has the keyboard focus: a ring in the accent colour a
// little outside its parent (or inside, with positive margins, where the
// parent's surroundings clip), drawn while `shown` (a control's visualFocus,
// or activeFocus for a text field).
Rectangle {
    objectName: "focusRing"

    property bool shown: false
    // The corner radius of the control the ring goes around.
    property real controlRadius: 0

    anchors.fill: parent
    anchors.margins: -3
    radius: controlRadius > 0 ? Math.max(0, controlRadius - anchors.margins) : 0
    antialiasing: true
    color: "transparent"
    border.width: 2
    border.color: Theme.mainColor
    visible: shown
}
