import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Screens

// One other device on the devices page: its type's icon, its address and
// its name (one line each, cut at the end; hovering the name shows all of
// it). A drop is taken at once and handed on as it came, as dropped(urls);
// only drags that hold local files are taken.
T.AbstractButton {
    id: tile

    // What DevicesDataSource.tileAt gives for the device.
    required property var info
    readonly property alias dropArea: dropArea

    signal dropped(var urls)

    // What a drop does: the page loads the files, as the tile may be gone
    // by the time they are there.
    function takeDrop(urls) {
        tile.dropped(urls);
        return true;
    }

    hoverEnabled: true
    padding: 0
    implicitWidth: 100
    implicitHeight: content.implicitHeight

    // Inside the bounds: the list or grid around clips what lies beyond them.
    FocusRing {
        anchors.margins: 1
        shown: tile.visualFocus
        controlRadius: 6
    }

    contentItem: Column {
        id: content

        ScaledImage {
            objectName: "deviceIcon"
            name: tile.info.iconName || ""
            boxWidth: 64
            boxHeight: 64
            width: 64
            height: 64
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Item {
            width: 1
            height: 5
        }
        AppText {
            objectName: "deviceAddress"
            width: tile.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.subheadlineFont
            text: tile.info.addressText || ""
        }
        AppText {
            id: nameText
            objectName: "deviceName"
            width: tile.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            text: tile.info.name || ""

            HoverTooltip {
                objectName: "nameTooltip"
                text: nameText.text
            }
        }
    }

    DropArea {
        id: dropArea
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: drag => drag.accepted = DroppedFileLoader.accepts(drag.urls)
        onDropped: drop => {
            drop.accept(Qt.CopyAction);
            tile.takeDrop(drop.urls);
        }
    }
}
