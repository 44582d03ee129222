import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// One button of the navigation column: the tab's icon and title on a rounded
// fill that shows whether the tab's page is the one shown (accent fill,
// selected icon, reverse text) or the pointer is over it (a light fill that
// fades in and out). A click builds a new page of the tab, also when it is
// the page shown.
T.AbstractButton {
    id: button

    required property int tab
    readonly property bool selected: {
        const current = AppContext.navStack.currentTab;
        return current !== undefined && current === button.tab;
    }
    property bool isHovering: false
    // 0 to 1: how far the hover fill has faded in.
    property real hoverAmount: isHovering ? 1 : 0
    readonly property string title: navTabTitle(tab)
    readonly property string iconName: navTabIcon(tab, selected)
    readonly property color fillColor: selected ? AssetColors.mainColor : Qt.rgba(AssetColors.hoverFill.r, AssetColors.hoverFill.g, AssetColors.hoverFill.b, hoverAmount)
    readonly property color labelColor: selected ? AssetColors.textMainColorReverse : AssetColors.textMainColor

    function navTabTitle(tab) {
        switch (tab) {
        case NavigationTab.Home:
            return qsTr("Home");
        case NavigationTab.Devices:
            return qsTr("Drop & Send");
        case NavigationTab.Tasks:
            return qsTr("Tasks");
        case NavigationTab.Share:
            return qsTr("Share");
        }
        return "";
    }
    function navTabIcon(tab, selected) {
        const suffix = selected ? "-2" : "-1";
        switch (tab) {
        case NavigationTab.Home:
            return "home" + suffix;
        case NavigationTab.Devices:
            return "drop" + suffix;
        case NavigationTab.Tasks:
            return "tasks" + suffix;
        case NavigationTab.Share:
            return "share-files" + suffix;
        }
        return "";
    }

    hoverEnabled: true
    leftPadding: 20
    rightPadding: 20
    topPadding: 10
    bottomPadding: 10
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    onHoveredChanged: isHovering = hovered
    onClicked: AppContext.switchTab(tab)

    FocusRing {
        shown: button.visualFocus
        controlRadius: 10
    }

    Behavior on hoverAmount {
        NumberAnimation {
            duration: 150
            easing.type: Easing.InOutQuad
        }
    }

    contentItem: Row {
        spacing: 10

        ScaledImage {
            name: button.iconName
            boxWidth: 20
            boxHeight: 20
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            text: button.title
            color: button.labelColor
            font.pixelSize: Theme.bodyFont.pixelSize
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        radius: 10
        antialiasing: true
        color: button.fillColor
    }
}
