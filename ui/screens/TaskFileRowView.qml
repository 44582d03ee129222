import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// One file of the task-files popup: its thumbnail (an image's) or the file
// icon, its name, its sizes, its progress while it runs, its error, and the
// status mark. A click anywhere on it opens the file. Its file is the row's
// "item" role, read again whenever the row is renewed; a file the engine no
// longer has draws nothing.
T.AbstractButton {
    id: row

    required property TaskFilesModel filesModel
    required property int d
    required property var item
    readonly property var file: row.item
    readonly property bool hasFile: file !== undefined && file !== null

    visible: hasFile
    implicitHeight: hasFile ? cells.implicitHeight + 13 : 0
    onClicked: filesModel.openTaskFile(row.d)

    // Inside the bounds: the list or grid around clips what lies beyond them.
    FocusRing {
        anchors.margins: 1
        shown: row.visualFocus
    }

    background: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.0001)
    }

    contentItem: Item {
        RowLayout {
            id: cells
            y: 6
            width: parent.width
            spacing: 10

            FileIcon {
                objectName: "fileThumbnail"
                side: 32
                fit: true
                thumbnailUrl: row.hasFile ? row.file.thumbnailUrl : ""
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5

                AppText {
                    objectName: "fileName"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: row.hasFile ? row.file.name : ""
                }
                AppText {
                    objectName: "sizesLine"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    font: Theme.subheadlineFont
                    color: AssetColors.textGrayColor
                    text: row.hasFile ? qsTr("%1 / %2").arg(row.file.offset).arg(row.file.total) : ""
                }
                AppText {
                    objectName: "fileProgressLine"
                    Layout.fillWidth: true
                    visible: row.hasFile && row.file.running && row.file.progressDesc !== ""
                    elide: Text.ElideMiddle
                    font: Theme.subheadlineFont
                    color: AssetColors.textGrayColor
                    text: row.hasFile ? row.file.progressDesc : ""
                }
                AppText {
                    id: errorLine
                    objectName: "fileErrorLine"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    visible: row.hasFile && row.file.error !== ""
                    elide: Text.ElideRight
                    font: Theme.subheadlineFont
                    color: AssetColors.alertColor
                    text: row.hasFile ? row.file.error : ""

                    HoverTooltip {
                        text: errorLine.text
                    }
                }
            }

            StatusMark {
                objectName: "fileStatusMark"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                running: row.hasFile && row.file.running
                status: row.hasFile ? row.file.status : 0
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AssetColors.lineColor
        }
    }
}
