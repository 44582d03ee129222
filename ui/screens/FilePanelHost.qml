import QtQuick
import QtQuick.Dialogs
import Marlquin.Models

// Shows the file panel (any number of files) or the folder panel whenever a
// model asks the page's file picker, and hands the user's answer back to it.
Item {
    id: host

    required property FilePicker picker
    readonly property alias filesDialog: filesDialog
    readonly property alias folderDialog: folderDialog

    function show() {
        if (!picker.pending)
            return;
        if (picker.kind === FilePicker.Folder)
            folderDialog.open();
        else
            filesDialog.open();
    }

    FileDialog {
        id: filesDialog
        title: host.picker.title
        fileMode: FileDialog.OpenFiles
        currentFolder: host.picker.startFolder
        onAccepted: host.picker.finish(selectedFiles)
        onRejected: host.picker.cancel()
    }

    FolderDialog {
        id: folderDialog
        title: host.picker.title
        currentFolder: host.picker.startFolder
        onAccepted: host.picker.finish([selectedFolder])
        onRejected: host.picker.cancel()
    }

    Connections {
        target: host.picker
        function onRequestChanged() {
            host.show();
        }
    }

    Component.onCompleted: show()
}
