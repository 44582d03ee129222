import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "Toast"
    width: 400
    height: 300
    visible: true
    when: windowShown

    ToastView {
        id: toast
        anchors.fill: parent
        controller: ToastController
    }

    function test_showsReplacesAndHides() {
        verify(!toast.popup.visible);
        ToastController.show("Saved", 60);
        tryCompare(toast.popup, "opened", true);
        const label = findChild(toast.popup.contentItem, "toastText");
        compare(label.text, "Saved");
        // At the bottom centre.
        const pos = toast.popup.contentItem.mapToItem(null, 0, 0);
        fuzzyCompare(pos.x + toast.popup.contentItem.width / 2, tc.width / 2, 1);
        fuzzyCompare(pos.y + toast.popup.contentItem.height, tc.height - 40, 1);
        ToastController.show("Replaced", 0.05);
        tryCompare(label, "text", "Replaced");
        tryCompare(toast.popup, "visible", false);
    }

    function test_longMessagesStopAtFourLines() {
        let text = "";
        for (let i = 0; i < 40; ++i)
            text += "A rather long notice that needs many lines to show. ";
        ToastController.show(text, 60);
        tryCompare(toast.popup, "opened", true);
        const label = findChild(toast.popup.contentItem, "toastText");
        tryCompare(label, "text", text);
        compare(label.lineCount, 4);
        verify(toast.popup.contentItem.width <= tc.width - 40);
        ToastController.show("done", 0);
        tryCompare(toast.popup, "visible", false);
    }
}
