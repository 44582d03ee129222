import QtQuick
import QtQuick.Dialogs
import Marlquin.Models

// Shows the folder panel whenever a model asks the window's folder picker,
// and hands the user's answer back to it.
Item {
    id: host

    required property FolderPicker picker
    readonly property alias dialog: dialog

    FolderDialog {
        id: dialog
        title: host.picker.title
        currentFolder: host.picker.startFolder
        onAccepted: host.picker.finish(selectedFolder)
        onRejected: host.picker.cancel()
    }

    Connections {
        target: host.picker
        function onRequestChanged() {
            if (host.picker.pending)
                dialog.open();
        }
    }

    Component.onCompleted: {
        if (picker.pending)
            dialog.open();
    }
}
