import QtQuick
import QtQuick.Window
import Marlquin.Models
import Marlquin.Screens

// The application's one window. Its content starts the core service when it
// comes on screen; closing the window stops both servers and ends the
// application.
Window {
    id: window

    width: 1000
    height: 650
    minimumWidth: 850
    minimumHeight: 600
    visible: true
    title: AppContext.productDisplayName
    color: AssetColors.mainBgColor2

    MainWindowContent {
        anchors.fill: parent
    }

    onClosing: AppContext.mainWindowDisappeared()
}
