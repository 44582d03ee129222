import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Screens

// A large tile of the home page: an icon, a title and a description on a
// rounded card whose border turns to the accent colour while the pointer is
// over it.
T.AbstractButton {
    id: tile

    property string iconName
    property string title
    property string desc
    property bool isHovering: false
    // 0 to 1: how far the accent border has faded in.
    property real hoverAmount: isHovering ? 1 : 0
    readonly property color borderColor: Qt.tint("#FFFFFF", Qt.rgba(0x02 / 255, 0xBA / 255, 0xFF / 255, hoverAmount))

    hoverEnabled: true
    topPadding: 30
    leftPadding: 15
    bottomPadding: 5
    rightPadding: 15
    implicitWidth: 160 + leftPadding + rightPadding
    implicitHeight: 220 + topPadding + bottomPadding

    onHoveredChanged: isHovering = hovered

    FocusRing {
        shown: tile.visualFocus
        controlRadius: 20
    }

    Behavior on hoverAmount {
        NumberAnimation {
            duration: 150
            easing.type: Easing.InOutQuad
        }
    }

    contentItem: Item {
        implicitWidth: 160
        implicitHeight: 220

        Column {
            width: 160

            ScaledImage {
                name: tile.iconName
                boxWidth: 68
                boxHeight: 68
                width: 68
                height: 68
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Item {
                width: 1
                height: 20
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: tile.title
                font: Theme.headlineFont
            }
            Item {
                width: 1
                height: 10
            }
            AppText {
                objectName: "tileDesc"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: tile.desc
            }
        }
    }

    background: Rectangle {
        radius: 20
        antialiasing: true
        color: AssetColors.mainBgColor
        border.width: 1
        border.color: tile.borderColor
    }
}
