import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The "Drop & Send" page: this device as the others see it (a click opens
// the System Settings), the other devices as tiles (a click opens the
// device, files dropped on a tile are sent to it), a tile to add a device by
// its address, and help for networks without a router. It hosts the three
// forms of its model.
Item {
    id: page
    objectName: "devicesPage"

    readonly property alias model: devicesModel
    readonly property alias rows: ds
    // What stands for the own password while it is hidden; as long for
    // every password, so it tells nothing about it.
    readonly property string passwordMask: "\u2022".repeat(8)

    // Files dropped on the tile of `row` go to that device once they have
    // loaded, even when the list was read again in the meantime (which
    // builds every tile anew and may give the row to another device).
    function sendDrop(row, urls) {
        const device = devicesModel.devices.itemAt(row);
        return DroppedFileLoader.load(urls, loaded => devicesModel.sendDroppedFiles(device, loaded));
    }

    DevicesModel {
        id: devicesModel
        msgboxStack: AppContext.msgboxStack
        navStack: AppContext.navStack
        ds: ds
    }
    DataSourceBaseOnIdx {
        id: ds
    }

    LoadingOverlay {
        anchors.fill: parent
        loading: devicesModel.isLoading
        text: qsTr("Loading...")
        Column {
            id: content
            anchors.fill: parent
            anchors.margins: 30
            spacing: 15

            AppText {
                text: qsTr("Drop & Send")
                font: Theme.headlineFont
            }
            Rectangle {
                width: parent.width
                height: 1
                color: AssetColors.lineColor
            }
            AppText {
                text: qsTr("Appear as")
            }
            T.AbstractButton {
                id: meButton
                objectName: "meButton"
                padding: 0
                implicitWidth: meRow.implicitWidth
                implicitHeight: meRow.implicitHeight
                onClicked: devicesModel.showSystemSettingForm = true

                FocusRing {
                    shown: meButton.visualFocus
                    controlRadius: 6
                }

                contentItem: Row {
                    id: meRow
                    spacing: 10

                    ScaledImage {
                        objectName: "meIcon"
                        name: devicesModel.icon
                        boxWidth: 64
                        boxHeight: 64
                        width: 64
                        height: 64
                        cache: false
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        spacing: 5
                        anchors.verticalCenter: parent.verticalCenter

                        AppText {
                            objectName: "meName"
                            text: devicesModel.name
                        }
                        // Dots until the eye beside them is pressed.
                        Row {
                            objectName: "mePasswordRow"
                            visible: devicesModel.pwd !== ""
                            spacing: 6

                            AppText {
                                objectName: "mePassword"
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Password: %1").arg(mePasswordReveal.checked ? devicesModel.pwd : page.passwordMask)
                                Accessible.name: qsTr("Connection password")
                            }
                            RevealButton {
                                id: mePasswordReveal
                                objectName: "mePasswordReveal"
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        AppText {
                            objectName: "meIp"
                            text: qsTr("IP: %1").arg(devicesModel.ip)
                            font: Theme.subheadlineFont
                            color: AssetColors.textGrayColor
                        }
                    }
                }
            }
            AppText {
                text: qsTr("Other Devices")
            }

            Flickable {
                id: scroller
                objectName: "devicesScroller"
                width: parent.width
                height: content.height - y
                contentWidth: width
                contentHeight: scrolled.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                T.ScrollBar.vertical: ScrollIndicatorBar {
                    shown: scroller.contentHeight > scroller.height
                }

                Column {
                    id: scrolled
                    width: scroller.width - 12
                    spacing: 15

                    Grid {
                        id: grid
                        objectName: "deviceGrid"
                        // As many columns of at least 100 points as fit with
                        // 20 between them; they share the width.
                        readonly property real minimumCellWidth: 100
                        readonly property int columnCount: Math.max(1, Math.floor((width + columnSpacing) / (minimumCellWidth + columnSpacing)))
                        readonly property real cellWidth: (width - (columnCount - 1) * columnSpacing) / columnCount
                        width: parent.width
                        columns: columnCount
                        rowSpacing: 20
                        columnSpacing: 20

                        Repeater {
                            id: cells
                            objectName: "deviceCells"
                            model: ds

                            delegate: Item {
                                id: cell

                                required property int d
                                // Beyond the devices: the "Add a device" tile.
                                readonly property bool isAddTile: d >= devicesModel.devices.count

                                width: grid.cellWidth
                                height: tileLoader.height

                                Loader {
                                    id: tileLoader
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    sourceComponent: cell.d < 0 ? null : (cell.isAddTile ? addTile : deviceTile)
                                }

                                Component {
                                    id: addTile
                                    DevicesPageTile {
                                        objectName: "addDeviceTile"
                                        width: grid.cellWidth
                                        iconName: "icon_connect1"
                                        caption: qsTr("Add a device")
                                        onClicked: devicesModel.showAddDeviceForm = true
                                    }
                                }
                                Component {
                                    id: deviceTile
                                    DeviceTile {
                                        objectName: "deviceTile"
                                        width: grid.cellWidth
                                        info: devicesModel.devices.tileAt(cell.d)
                                        onClicked: devicesModel.openDevice(cell.d)
                                        onDropped: urls => page.sendDrop(cell.d, urls)
                                    }
                                }
                            }
                        }
                    }

                    AppText {
                        text: qsTr("Help")
                    }
                    DevicesPageTile {
                        objectName: "helpTile"
                        iconName: "helpc"
                        caption: qsTr("Get help")
                        onClicked: devicesModel.showLanHelp()
                    }
                }
            }
        }
    }

    Loader {
        objectName: "settingsLoader"
        active: devicesModel.showSystemSettingForm
        sourceComponent: ServerSettingView {
            // The stored record, read each time the form opens.
            readonly property var me: DeviceForms.me()
            nameText: me.name
            portText: String(me.port)
            passwordText: me.pwd
            onDismissed: devicesModel.showSystemSettingForm = false
            onSaved: devicesModel.updateMe()
        }
    }

    Loader {
        objectName: "addDeviceLoader"
        active: devicesModel.showAddDeviceForm
        sourceComponent: AddDeviceView {
            // The connection runs: no second OK until it has ended.
            busy: devicesModel.isLoading
            onDismissed: devicesModel.showAddDeviceForm = false
            onConfirmed: (ip, port, pwd) => devicesModel.connectManualDevice(ip, port, pwd)
        }
    }

    Loader {
        objectName: "pwdLoader"
        active: devicesModel.showPwdRequest
        sourceComponent: PwdInputView {
            busy: devicesModel.isLoading
            onDismissed: devicesModel.showPwdRequest = false
            onConfirmed: password => devicesModel.submitPasswordRequest(password)
        }
    }

    Component.onCompleted: devicesModel.refreshDevices()
}
