import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Screens

// One shared file of another device: its check box, thumbnail (or the file
// icon) and name on a 30-point row; a click anywhere on it, check box
// included, toggles the file.
T.AbstractButton {
    id: row

    // What DeviceModel.fileAt gives for the file.
    required property var file
    property bool selected: false

    padding: 0
    implicitHeight: 30

    // Inside the bounds: the list or grid around clips what lies beyond them.
    FocusRing {
        anchors.margins: 1
        shown: row.visualFocus
    }

    contentItem: Item {
        // Nearly invisible, so every point of the row takes clicks.
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.0001)
        }
        Row {
            anchors.fill: parent
            spacing: 10

            Checkbox {
                objectName: "rowCheckbox"
                anchors.verticalCenter: parent.verticalCenter
                fixedState: true
                checked: row.selected
                iconWidth: 14
                iconColor: AssetColors.mainColor
                // Clicks fall through to the row.
                enabled: false
            }
            Item {
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter

                Loader {
                    anchors.centerIn: parent
                    sourceComponent: row.file.thumbUrl ? thumbnail : fileIcon
                }
            }
            AppText {
                objectName: "fileName"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 14 - 24 - 2 * parent.spacing
                elide: Text.ElideRight
                text: row.file.name || ""
            }
        }
    }

    Component {
        id: fileIcon
        ScaledImage {
            name: "icon_file"
            boxWidth: 24
            boxHeight: 24
            width: 24
            height: 24
        }
    }
    Component {
        id: thumbnail
        HttpAsyncImage {
            url: row.file.thumbUrl
            scaledSize: Qt.size(24, 24)
            placeholder: fileIcon
        }
    }
}
