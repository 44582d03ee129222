import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit

// The thin vertical bar of a scrolling text or list, drawn only while `shown`.
T.ScrollBar {
    property bool shown: false

    policy: shown ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
    visible: shown
    width: 6
    contentItem: Rectangle {
        implicitWidth: 6
        radius: 3
        color: "#A0A0A0"
    }
}
