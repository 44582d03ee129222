import QtQuick
import QtQuick.Controls.Basic
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The window's menu: About and Help, behind a small button.
Item {
    id: root

    signal aboutRequested
    signal helpRequested

    implicitWidth: 28
    implicitHeight: 22

    MouseArea {
        id: area
        objectName: "commandsButton"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: menu.popup(0, root.height)

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: area.containsMouse ? Theme.colorFromHex("#E4EDFE") : "transparent"
        }
        Row {
            anchors.centerIn: parent
            spacing: 3
            Repeater {
                model: 3
                Rectangle {
                    width: 4
                    height: 4
                    radius: 2
                    color: AssetColors.textMainColor
                }
            }
        }
    }

    Menu {
        id: menu
        objectName: "commandsMenu"
        font: Theme.bodyFont

        MenuItem {
            objectName: "aboutItem"
            text: "About " + AppContext.productDisplayName
            onTriggered: root.aboutRequested()
        }
        MenuItem {
            objectName: "helpItem"
            text: qsTr("Marlquin Help")
            onTriggered: root.helpRequested()
        }
    }
}
