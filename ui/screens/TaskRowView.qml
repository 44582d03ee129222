import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// One row of the Tasks page: the direction, the peer and the creation time,
// the progress, the save folder and the error, and the status mark. A click
// anywhere on it opens the task's files. Its task is the row's "item" role,
// read again whenever the row is renewed; a row whose task has gone draws
// nothing.
T.AbstractButton {
    id: row

    required property TasksModel tasksModel
    required property int d
    required property var item
    // The width of the first text column.
    property real firstColumnWidth: 100
    readonly property var task: row.item
    readonly property bool hasTask: task !== undefined && task !== null

    visible: hasTask
    // 50 high, or taller when the second column has three lines to show.
    implicitHeight: hasTask ? cells.height + 1 : 0
    onClicked: tasksModel.loadTaskFiles(row.d)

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
            x: 25
            width: parent.width - 50
            height: Math.max(50, implicitHeight + 10)
            spacing: 10

            ScaledImage {
                objectName: "directionIcon"
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                name: row.hasTask ? (row.task.fromMe ? "send" : "receive") : ""
                boxWidth: 32
                boxHeight: 32
                cache: false
            }

            // Always a quarter of the page, however long the second
            // column's lines are: they are cut, never this one.
            ColumnLayout {
                Layout.preferredWidth: row.firstColumnWidth
                Layout.minimumWidth: row.firstColumnWidth
                Layout.maximumWidth: row.firstColumnWidth
                spacing: 5

                AppText {
                    objectName: "peerLine"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: row.hasTask ? row.task.name : ""
                }
                AppText {
                    objectName: "createdLine"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    font: Theme.subheadlineFont
                    color: AssetColors.textGrayColor
                    text: row.hasTask ? row.task.created : ""
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                // Takes what is left; its texts' lengths ask for nothing.
                Layout.preferredWidth: 0
                Layout.minimumWidth: 0
                spacing: 5

                AppText {
                    objectName: "progressLine"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: row.hasTask ? row.task.progressDesc : ""
                }
                AppText {
                    objectName: "saveFolderLine"
                    Layout.fillWidth: true
                    visible: text !== ""
                    elide: Text.ElideRight
                    font: Theme.subheadlineFont
                    color: AssetColors.textGrayColor
                    text: row.hasTask ? row.task.saveRoot : ""
                }
                AppText {
                    id: errorLine
                    objectName: "errorLine"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    visible: row.hasTask && row.task.status < 0 && row.task.error !== ""
                    elide: Text.ElideRight
                    font: Theme.subheadlineFont
                    color: AssetColors.alertColor
                    text: row.hasTask ? row.task.error : ""

                    HoverTooltip {
                        text: errorLine.text
                    }
                }
            }

            StatusMark {
                objectName: "statusMark"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                running: row.hasTask && row.task.running
                status: row.hasTask ? row.task.status : 0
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
