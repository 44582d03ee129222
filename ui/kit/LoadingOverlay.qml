import QtQuick
import Marlquin.Kit

// Covers its content while `loading`: the content stays visible but takes no
// clicks, hovering or wheel turns, and a spinner with `text` lies centred over it.
Item {
    id: root

    property bool loading: false
    property string text: ""
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }

    Rectangle {
        objectName: "loadingShield"
        anchors.fill: parent
        visible: root.loading
        color: Theme.textMainColor
        opacity: 0.01

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }

    Column {
        anchors.centerIn: parent
        visible: root.loading
        spacing: 15

        BusySpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            running: root.loading
            color: Theme.mainColor
            scale: 1.5
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.text
            textFormat: Text.PlainText
            font: Theme.bodyFont
            color: Theme.mainColor
        }
    }
}
