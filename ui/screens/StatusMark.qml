import QtQuick
import Marlquin.Kit
import Marlquin.Screens

// The 24 by 24 mark at the end of a task or file row: a spinner while it
// runs, else a tick once done, a cross once failed, nothing while waiting.
Item {
    id: mark

    property bool running: false
    property int status: 0
    readonly property string shown: running ? "running" : status >= 1 ? "icon_suc" : status < 0 ? "icon_failed" : ""

    width: 24
    height: 24

    BusySpinner {
        anchors.fill: parent
        visible: mark.running
        running: mark.running
        color: AssetColors.mainColor
    }
    ScaledImage {
        anchors.fill: parent
        visible: !mark.running && mark.shown !== ""
        name: mark.running ? "" : mark.shown
        boxWidth: 24
        boxHeight: 24
    }
}
