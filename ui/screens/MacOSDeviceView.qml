import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Qt.labs.platform as Platform
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The page of one other device: its icon, name and address, sending files
// or a folder to it, and the files it shares, to tick and download. The
// devices page opens it after a successful connection; the model shows the
// Tasks page once a transfer has started.
Item {
    id: page
    objectName: "devicePage"

    // The device as the devices page hands it over.
    required property var device
    readonly property alias model: deviceModel
    readonly property alias rows: ds

    DeviceModel {
        id: deviceModel
        device: page.device
        folderPicker: AppContext.folderPicker
        msgboxStack: AppContext.msgboxStack
        navStack: AppContext.navStack
        ds: ds
    }
    DataSourceBaseOnIdx {
        id: ds
    }

    LoadingOverlay {
        anchors.fill: parent
        loading: deviceModel.isLoading
        text: qsTr("Loading...")
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 15

            AppText {
                text: qsTr("Device")
                font: Theme.headlineFont
            }
            Rectangle {
                Layout.fillWidth: true
                height: 1
                color: AssetColors.lineColor
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                ScaledImage {
                    objectName: "deviceIcon"
                    name: deviceModel.deviceIcon
                    boxWidth: 64
                    boxHeight: 64
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                    cache: false
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5

                    AppText {
                        objectName: "deviceName"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: deviceModel.deviceName
                    }
                    AppText {
                        objectName: "deviceAddress"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        font: Theme.subheadlineFont
                        color: AssetColors.textGrayColor
                        text: deviceModel.deviceAddress
                    }
                }
                StyledButton {
                    objectName: "sendFilesButton"
                    text: qsTr("Send Files")
                    vpadding: 10
                    hpadding: 15
                    borderColor: AssetColors.mainColor
                    textColor: AssetColors.mainColor
                    bgColor: AssetColors.mainBgColor
                    onClicked: filesChooser.open()
                }
                StyledButton {
                    objectName: "sendFolderButton"
                    text: qsTr("Send Folder")
                    vpadding: 10
                    hpadding: 15
                    borderColor: AssetColors.mainColor
                    textColor: AssetColors.mainColor
                    bgColor: AssetColors.mainBgColor
                    onClicked: folderChooser.open()
                }
            }
            AppText {
                text: qsTr("Share Files")
            }

            Rectangle {
                objectName: "filePanel"
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: AssetColors.lineColor

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 10

                    Row {
                        spacing: 10

                        Checkbox {
                            objectName: "selectAllBox"
                            anchors.verticalCenter: parent.verticalCenter
                            fixedState: true
                            checked: deviceModel.allSelected
                            iconWidth: 14
                            iconColor: AssetColors.mainColor
                            onCheckClicked: state => deviceModel.selectAll(!state)
                        }
                        AppText {
                            objectName: "selectAllText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Select All")
                        }
                    }

                    ListView {
                        id: fileList
                        objectName: "fileList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        spacing: 5
                        boundsBehavior: Flickable.StopAtBounds
                        model: ds

                        T.ScrollBar.vertical: ScrollIndicatorBar {
                            shown: fileList.contentHeight > fileList.height
                        }

                        delegate: Item {
                            id: entry

                            required property int d
                            required property var item
                            required property bool selected
                            readonly property bool listed: d >= 0 && d < deviceModel.fileCount

                            width: fileList.width - 12
                            height: listed ? entryColumn.implicitHeight : 0

                            Column {
                                id: entryColumn
                                width: parent.width
                                visible: entry.listed

                                SharedFileRow {
                                    objectName: "fileRow"
                                    width: parent.width
                                    file: entry.item
                                    selected: entry.selected
                                    onClicked: deviceModel.toggleSelect(entry.d)
                                }
                                Rectangle {
                                    width: parent.width
                                    height: 1
                                    color: AssetColors.lineColor
                                }
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true

                        Item {
                            Layout.fillWidth: true
                        }
                        StyledButton {
                            objectName: "downloadButton"
                            text: qsTr("Download Shared Files")
                            font: Theme.bodyFont
                            vpadding: 10
                            hpadding: 15
                            enabled: deviceModel.selections.length > 0
                            onClicked: {
                                const uids = deviceModel.selections;
                                if (uids.length > 0)
                                    deviceModel.downloadSelected(uids);
                            }
                        }
                    }
                }
            }
        }
    }

    // Both panels start in the home folder, not wherever the application
    // happened to be started.
    readonly property url homeFolder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.HomeLocation)
    readonly property alias filesChooser: filesChooser
    readonly property alias folderChooser: folderChooser

    ChoosePanel {
        id: filesChooser
        title: qsTr("Select files to send")
        startFolder: page.homeFolder
        onAccepted: urls => deviceModel.sendFiles(urls)
    }
    ChoosePanel {
        id: folderChooser
        title: qsTr("Select a folder to send")
        selectFolder: true
        startFolder: page.homeFolder
        onAccepted: urls => deviceModel.sendFiles(urls)
    }

    Component.onCompleted: deviceModel.loadFiles()
}
