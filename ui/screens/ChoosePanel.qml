import QtQuick
import QtQuick.Dialogs
import Qt.labs.platform as Platform
import Marlquin.Kit
import Marlquin.Screens

// Asks the user for several files or for one folder with the chooser this
// session offers (DesktopFileChooser): the platform theme's dialogs, the
// desktop portal's chooser, or the application's own panel, which also
// stands in when the portal turns out not to be there.
Item {
    id: chooser

    property string title
    property bool selectFolder: false
    property url startFolder
    // The built-in panel while it is shown.
    readonly property alias builtInPanel: builtIn.item

    signal accepted(var urls)
    signal rejected

    function open() {
        switch (DesktopFileChooser.kind) {
        case DesktopFileChooser.PlatformDialogs:
            (selectFolder ? folderDialog : filesDialog).open();
            return;
        case DesktopFileChooser.Portal:
            portal.open(chooser.Window.window, title, selectFolder, startFolder);
            return;
        default:
            builtIn.active = true;
        }
    }

    PortalFileChooser {
        id: portal
        onChosen: urls => chooser.accepted(urls)
        onCancelled: chooser.rejected()
        onUnavailable: builtIn.active = true
    }

    FileDialog {
        id: filesDialog
        title: chooser.title
        fileMode: FileDialog.OpenFiles
        currentFolder: chooser.startFolder
        onAccepted: chooser.accepted(selectedFiles)
        onRejected: chooser.rejected()
    }
    FolderDialog {
        id: folderDialog
        title: chooser.title
        currentFolder: chooser.startFolder
        onAccepted: chooser.accepted([selectedFolder])
        onRejected: chooser.rejected()
    }

    Loader {
        id: builtIn
        active: false
        sourceComponent: FilePanel {
            title: chooser.title
            selectFolder: chooser.selectFolder
            folder: chooser.startFolder
            homeFolder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.HomeLocation)
            onAccepted: urls => {
                builtIn.active = false;
                chooser.accepted(urls);
            }
            onRejected: {
                builtIn.active = false;
                chooser.rejected();
            }
        }
    }
}
