import QtQuick
import Marlquin.Models
import Marlquin.Screens

// Shows the folder panel whenever a model asks the window's folder picker,
// and hands the user's answer back to it.
Item {
    id: host

    required property FolderPicker picker
    readonly property alias chooser: chooser

    ChoosePanel {
        id: chooser
        title: host.picker.title
        selectFolder: true
        startFolder: host.picker.startFolder
        onAccepted: urls => host.picker.finish(urls[0])
        onRejected: host.picker.cancel()
    }

    Connections {
        target: host.picker
        function onRequestChanged() {
            if (host.picker.pending)
                chooser.open();
        }
    }

    Component.onCompleted: {
        if (picker.pending)
            chooser.open();
    }
}
