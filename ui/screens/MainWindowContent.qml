import QtQuick
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// Everything in the window, back to front: the main view, the message boxes,
// the About box while it is shown, the toast, and the folder panel's host.
// Coming on screen it hands the main model the window's stacks, starts the
// core service and keeps the display awake.
Item {
    id: root

    property bool showAbout: false

    // The About command; while the box is shown it changes nothing.
    function showAboutBox() {
        showAbout = true;
    }
    // The Help command.
    function openHelp() {
        AppContext.openUrl(AppContext.helpUrl);
    }

    MacOSMainView {
        id: mainView
        anchors.fill: parent
        onAboutRequested: root.showAboutBox()
        onHelpRequested: root.openHelp()
    }

    MessageBoxStackView {
        anchors.fill: parent
        stack: AppContext.msgboxStack
    }

    Loader {
        objectName: "aboutLoader"
        active: root.showAbout
        sourceComponent: AboutView {
            onDismissed: root.showAbout = false
        }
    }

    ToastView {
        controller: ToastController
    }

    FolderPickerHost {
        objectName: "folderHost"
        picker: AppContext.folderPicker
    }

    Shortcut {
        sequence: StandardKey.HelpContents
        onActivated: root.openHelp()
    }

    Component.onCompleted: AppContext.mainWindowAppeared()
}
