import QtQuick
import Marlquin.Models
import Marlquin.Screens

// Shows the file panel (any number of files) or the folder panel whenever a
// model asks the page's file picker, and hands the user's answer back to it.
Item {
    id: host

    required property FilePicker picker
    readonly property alias chooser: chooser

    function show() {
        if (picker.pending)
            chooser.open();
    }

    ChoosePanel {
        id: chooser
        title: host.picker.title
        selectFolder: host.picker.kind === FilePicker.Folder
        startFolder: host.picker.startFolder
        onAccepted: urls => host.picker.finish(urls)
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
