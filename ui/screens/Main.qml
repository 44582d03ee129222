import QtQuick
import QtQuick.Window
import Marlquin.Models
import Marlquin.Screens

// The application's one window. Its content starts the core service when it
// comes on screen; closing the window stops both servers and ends the
// application.
Window {
    id: window

    // 1000 by 650, at least 850 by 600, both cut to what the screen offers.
    width: MainWindowSize.first.width
    height: MainWindowSize.first.height
    minimumWidth: MainWindowSize.minimum.width
    minimumHeight: MainWindowSize.minimum.height
    visible: true
    title: AppContext.productDisplayName
    color: AssetColors.mainBgColor2

    MainWindowContent {
        anchors.fill: parent
    }

    onClosing: AppContext.mainWindowDisappeared()
}
