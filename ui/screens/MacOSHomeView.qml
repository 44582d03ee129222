import QtQuick
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The home page: the application's icon, two lines about it and three tiles
// that open the devices, share and tasks pages.
Item {
    id: page

    Column {
        id: content
        objectName: "homeContent"
        anchors.centerIn: parent
        width: 600
        height: 550
        spacing: 6

        ScaledImage {
            name: "icon"
            boxWidth: 80
            boxHeight: 80
            width: 80
            height: 80
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Item {
            width: 1
            height: 5 - content.spacing
        }
        AppText {
            objectName: "homeTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Your Professional Cross-Platform File Sharing Tool")
            font: Theme.titleFont
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Effortlessly transfer, share and manage files across all your devices with speed and reliability")
        }
        Item {
            // The divider with 50 above and below it.
            width: parent.width
            height: 101
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: AssetColors.lineColor
            }
        }
        Row {
            objectName: "tiles"
            // Three cards and their gaps need more than the page's 600: the
            // row stays centred and reaches past the frame on both sides.
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 25

            HomeViewItemButton {
                objectName: "dropSendTile"
                iconName: "item_dropsend"
                title: qsTr("Drop & Send")
                desc: qsTr("Select a device and send files instantly with a single drop")
                onClicked: AppContext.switchTab(NavigationTab.Devices)
            }
            HomeViewItemButton {
                objectName: "shareTile"
                iconName: "item_share"
                title: qsTr("Share")
                desc: qsTr("Choose files to share, and others can download them anytime")
                onClicked: AppContext.switchTab(NavigationTab.Share)
            }
            HomeViewItemButton {
                objectName: "tasksTile"
                iconName: "item_task"
                title: qsTr("Tasks")
                desc: qsTr("Track your transfers, check progress, and pause or resume")
                onClicked: AppContext.switchTab(NavigationTab.Tasks)
            }
        }
    }
}
