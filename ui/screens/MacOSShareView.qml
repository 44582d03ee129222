import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The Share page: the sharing switch, and the list of this device's shared
// files with a check box per row, "Delete" for the ticked ones and buttons
// that open the file or folder panel to share more. Other devices read the
// list (an empty one while sharing is off) and download from it.
Item {
    id: page
    objectName: "sharePage"

    readonly property ShareModel model: ShareModel {
        filePicker: page.picker
        msgboxStack: AppContext.msgboxStack
        ds: page.ds
    }
    readonly property DataSourceBaseOnIdx ds: DataSourceBaseOnIdx {}
    readonly property FilePicker picker: FilePicker {}
    readonly property alias panelHost: panelHost
    readonly property alias list: list

    Component.onCompleted: model.loadShareFiles()

    FilePanelHost {
        id: panelHost
        picker: page.picker
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 15

        AppText {
            text: qsTr("Enable")
        }

        SharingSwitch {
            objectName: "sharingSwitch"
            checked: page.model.enabled
            onToggled: page.model.enabled = checked
        }

        AppText {
            text: qsTr("Files")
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
                anchors.margins: 16
                spacing: 10

                RowLayout {
                    spacing: 10

                    Checkbox {
                        objectName: "selectAllBox"
                        fixedState: true
                        iconWidth: 14
                        iconColor: AssetColors.mainColor
                        checked: page.model.allSelected
                        onCheckClicked: state => page.model.selectAll(!state)
                    }

                    T.AbstractButton {
                        id: deleteButton
                        objectName: "deleteButton"
                        enabled: page.model.selections.length > 0
                        opacity: enabled ? 1.0 : 0.4
                        implicitWidth: deleteRow.implicitWidth
                        implicitHeight: deleteRow.implicitHeight
                        onClicked: page.model.deleteSelectedShareFiles()

                        FocusRing {
                            shown: deleteButton.visualFocus
                            controlRadius: 4
                        }

                        contentItem: Row {
                            id: deleteRow
                            spacing: 5

                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 14
                                height: 14
                                name: "trash"
                                color: AssetColors.mainColor
                            }
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Delete")
                                color: AssetColors.mainColor
                            }
                        }
                    }
                }

                ListView {
                    id: list
                    objectName: "shareList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 5
                    boundsBehavior: Flickable.StopAtBounds
                    model: page.ds

                    T.ScrollBar.vertical: ScrollIndicatorBar {
                        shown: list.contentHeight > list.height
                    }

                    delegate: ShareFileRow {
                        width: ListView.view.width
                        shareModel: page.model
                    }
                }

                RowLayout {
                    spacing: 10

                    Item {
                        Layout.fillWidth: true
                    }

                    IconTextButton {
                        objectName: "addFolderButton"
                        text: qsTr("Add shared folder")
                        iconName: "add-files"
                        borderColor: AssetColors.secondaryBorder
                        textColor: AssetColors.secondaryText
                        bgColor: AssetColors.mainBgColor
                        vpadding: 10
                        hpadding: 20
                        onClicked: page.model.addSharedFolder()
                    }

                    IconTextButton {
                        objectName: "addFilesButton"
                        text: qsTr("Add shared files")
                        iconName: "add-files"
                        borderColor: AssetColors.secondaryBorder
                        textColor: AssetColors.secondaryText
                        bgColor: AssetColors.mainBgColor
                        vpadding: 10
                        hpadding: 20
                        onClicked: page.model.addSharedFiles()
                    }
                }
            }
        }
    }
}
