import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// One row of the Share page's list: its check box, the file's thumbnail (or
// the file icon), its name and its URL. A click anywhere on the row ticks or
// unticks it. Its file and its tick are the row's "item" and "selected"
// roles, read again whenever the row is renewed or the ticks change; an
// index outside the list draws nothing.
T.AbstractButton {
    id: row

    required property ShareModel shareModel
    required property int d
    required property var item
    required property bool selected
    readonly property var file: row.item
    readonly property bool ticked: row.selected

    visible: file !== undefined && file !== null
    implicitHeight: visible ? 31 : 0
    onClicked: shareModel.toggleSelect(row.d)

    // Inside the bounds: the list or grid around clips what lies beyond them.
    FocusRing {
        anchors.margins: 1
        shown: row.visualFocus
    }

    // Nearly clear, so the whole row takes clicks, gaps included.
    background: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.0001)
    }

    contentItem: Item {
        Row {
            id: cells
            height: 30
            width: parent.width
            spacing: 10

            Checkbox {
                objectName: "rowBox"
                anchors.verticalCenter: parent.verticalCenter
                fixedState: true
                checked: row.ticked
                iconWidth: 14
                iconColor: AssetColors.mainColor
                // Its clicks fall through to the row.
                enabled: false
            }
            FileIcon {
                anchors.verticalCenter: parent.verticalCenter
                side: 24
                thumbnailUrl: row.file ? row.file.thumbnailUrl : ""
            }
            AppText {
                objectName: "fileName"
                anchors.verticalCenter: parent.verticalCenter
                width: 150
                elide: Text.ElideRight
                text: row.file ? row.file.name : ""
            }
            AppText {
                objectName: "fileUri"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, cells.width - x)
                elide: Text.ElideRight
                text: row.file ? row.file.uri : ""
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
