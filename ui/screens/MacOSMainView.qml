import QtQuick
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The window's layout: a header bar with the application's icon and name,
// and below it the navigation column beside the content area, where the top
// page of the navigation stack is drawn. The content area pushes the home
// page each time it comes on screen.
Rectangle {
    id: root

    // The window's commands, offered by the menu at the header's right.
    signal aboutRequested
    signal helpRequested

    readonly property alias navigation: navigation
    // The platform's standard padding around the navigation column.
    readonly property real columnPadding: 10

    color: AssetColors.mainBgColor2

    Item {
        id: header
        objectName: "header"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        height: 30

        Row {
            anchors.centerIn: parent
            spacing: 10

            ScaledImage {
                name: "icon"
                boxWidth: 14
                boxHeight: 14
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                objectName: "headerTitle"
                text: AppContext.productDisplayName
                font.pixelSize: Theme.bodyFont.pixelSize
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        AppCommandsButton {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            onAboutRequested: root.aboutRequested()
            onHelpRequested: root.helpRequested()
        }
    }

    Rectangle {
        id: navColumn
        objectName: "navColumn"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: 200 + 2 * root.columnPadding
        color: AssetColors.leftPanel

        Column {
            objectName: "navButtons"
            x: root.columnPadding
            y: root.columnPadding
            width: 200
            spacing: 1

            Repeater {
                model: [NavigationTab.Home, NavigationTab.Devices, NavigationTab.Share, NavigationTab.Tasks]
                MainNavButton {
                    required property int modelData
                    tab: modelData
                    width: 200
                }
            }
        }
    }

    SimpleNavigation {
        id: navigation
        objectName: "contentArea"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: navColumn.right
        anchors.right: parent.right
        stack: AppContext.navStack

        Component.onCompleted: AppContext.pushTab(NavigationTab.Home)
    }
}
