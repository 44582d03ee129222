import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The popup of one transfer task over the Tasks page: where it goes to or
// comes from, its save folder, when it was made and how far it got, Start,
// Stop and Delete, and its files with thumbnails, sizes, progress, errors and
// status marks. A click on a file opens it; a click on the save folder opens
// the folder. The close button and Escape close the popup, as does the model
// whenever the task may have gone.
PopupLayer {
    id: popup

    // The Tasks page's model: the popup shows its currentTaskIdx and closes
    // by setting it to -1.
    required property TasksModel tasksModel
    readonly property TaskFilesModel model: TaskFilesModel {
        tasksModel: popup.tasksModel
        filesDataSrc: popup.ds
        msgboxStack: AppContext.msgboxStack
    }
    readonly property DataSourceBaseOnIdx ds: DataSourceBaseOnIdx {}
    readonly property var task: model.task
    readonly property bool hasTask: model.hasTask

    function close() {
        popup.tasksModel.currentTaskIdx = -1;
    }

    // A message box over the popup (the delete question) has the keys until
    // it is answered, so Escape here never leaves a question about a task
    // nobody shows.
    onEscapePressed: close()

    Component.onCompleted: model.reloadTaskFiles()

    PopupCardContainer {
        objectName: "taskFilesCard"

        Item {
            id: area
            objectName: "taskFilesArea"
            width: 400
            height: 500

            LoadingOverlay {
                anchors.fill: parent
                loading: popup.model.isLoading
                text: qsTr("Loading...")

                ColumnLayout {
                    objectName: "taskLayer"
                    anchors.fill: parent
                    visible: popup.hasTask
                    spacing: 10

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 5

                        AppText {
                            objectName: "taskTitle"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font: Theme.headlineFont
                            text: popup.hasTask ? (popup.task.fromMe ? qsTr("To: %1") : qsTr("From: %1")).arg(popup.task.name) : ""
                        }

                        T.AbstractButton {
                            id: saveFolderLink
                            objectName: "saveFolderLink"
                            Layout.fillWidth: true
                            Layout.maximumWidth: implicitWidth
                            visible: popup.hasTask && popup.task.saveRoot !== ""
                            implicitWidth: linkText.implicitWidth
                            implicitHeight: linkText.implicitHeight
                            onClicked: popup.model.openSaveFolder()

                            FocusRing {
                                shown: saveFolderLink.visualFocus
                            }

                            contentItem: AppText {
                                id: linkText
                                font.pixelSize: Theme.subheadlineFont.pixelSize
                                font.underline: true
                                color: AssetColors.mainColor
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                text: popup.hasTask ? popup.task.saveRoot : ""
                            }
                        }

                        AppText {
                            objectName: "taskStatusLine"
                            Layout.fillWidth: true
                            font: Theme.subheadlineFont
                            text: popup.hasTask ? qsTr("%1 | %2").arg(popup.task.created).arg(popup.task.progressDesc) : ""
                        }

                        RowLayout {
                            spacing: 10

                            Item {
                                Layout.fillWidth: true
                            }
                            StyledButton {
                                objectName: "startButton"
                                visible: popup.hasTask && popup.task.startable
                                text: qsTr("Start")
                                borderColor: AssetColors.mainColor
                                textColor: AssetColors.mainColor
                                bgColor: AssetColors.mainBgColor
                                vpadding: 8
                                hpadding: 14
                                onClicked: popup.model.startTask()
                            }
                            StyledButton {
                                objectName: "stopButton"
                                visible: popup.hasTask && popup.task.running && !popup.task.fromMe
                                text: qsTr("Stop")
                                borderColor: AssetColors.alertColor
                                textColor: AssetColors.alertColor
                                bgColor: AssetColors.mainBgColor
                                vpadding: 8
                                hpadding: 14
                                onClicked: popup.model.stopTask()
                            }
                            StyledButton {
                                objectName: "deleteTaskButton"
                                text: qsTr("Delete")
                                borderColor: AssetColors.mainColor
                                textColor: AssetColors.mainColor
                                bgColor: AssetColors.mainBgColor
                                vpadding: 8
                                hpadding: 14
                                onClicked: popup.model.deleteTask()
                            }
                        }
                    }

                    ListView {
                        id: fileList
                        objectName: "fileList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: popup.ds

                        T.ScrollBar.vertical: ScrollIndicatorBar {
                            shown: fileList.contentHeight > fileList.height
                        }

                        delegate: TaskFileRowView {
                            width: ListView.view.width
                            filesModel: popup.model
                        }
                    }
                }

                T.AbstractButton {
                    id: closeButton
                    objectName: "closeButton"
                    // 10 beyond the area's top right corner, in the card's padding.
                    x: area.width + 10 - width
                    y: -10
                    implicitWidth: 16
                    implicitHeight: 16
                    onClicked: popup.close()

                    FocusRing {
                        shown: closeButton.visualFocus
                        controlRadius: 4
                    }

                    contentItem: SymbolIcon {
                        name: "xmark"
                        color: AssetColors.textMainColor
                    }
                }
            }
        }
    }
}
