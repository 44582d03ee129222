import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The window's menu: About and Help, behind a small button. The keyboard
// opens it too: F10 or the menu key anywhere in the window, or Space, Return
// or Down on the button once Tab has reached it; the arrows and Return then
// choose an item.
Item {
    id: root

    signal aboutRequested
    signal helpRequested

    function openMenu() {
        menu.popup(button, 0, button.height);
        // From the keyboard the first item is the one Return takes.
        menu.currentIndex = 0;
    }

    implicitWidth: 28
    implicitHeight: 22

    T.AbstractButton {
        id: button
        objectName: "commandsButton"
        anchors.fill: parent
        hoverEnabled: true
        Accessible.name: qsTr("Menu")
        onClicked: root.openMenu()

        Keys.onReturnPressed: root.openMenu()
        Keys.onEnterPressed: root.openMenu()
        Keys.onDownPressed: root.openMenu()

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        background: Rectangle {
            radius: 6
            color: button.hovered ? AssetColors.hoverFill : "transparent"

            FocusRing {
                shown: button.visualFocus
                controlRadius: 6
            }
        }
        contentItem: Item {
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
    }

    Shortcut {
        sequences: ["F10", "Menu"]
        onActivated: root.openMenu()
    }

    Menu {
        id: menu
        objectName: "commandsMenu"
        font: Theme.bodyFont

        MenuItem {
            objectName: "aboutItem"
            text: qsTr("About %1").arg(AppContext.productDisplayName)
            onTriggered: root.aboutRequested()
        }
        MenuItem {
            objectName: "helpItem"
            text: qsTr("Marlquin Help")
            onTriggered: root.helpRequested()
        }
    }
}
