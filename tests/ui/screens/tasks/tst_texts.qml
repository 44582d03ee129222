import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import TaskScreensTest
import TextsTest

// Every text the Tasks page, a task's popup and the Share page write
// themselves goes through the translation call (see the devices' tst_texts):
// peers' names, times, paths, errors and the engine's progress texts are
// data and stay as they are.
TestCase {
    id: tc
    name: "Texts"
    width: 1000
    height: 650
    visible: true
    when: windowShown

    readonly property int engineWait: 20000
    readonly property var dataNames: ["peerLine", "createdLine", "progressLine", "saveFolderLine", "errorLine", "saveFolderLink", "fileName", "fileUri", "fileProgressLine", "fileErrorLine"]

    Component {
        id: tasksComponent
        MacOSTasksView {
            width: tc.width
            height: tc.height
        }
    }
    Component {
        id: shareComponent
        MacOSShareView {
            width: tc.width
            height: tc.height
        }
    }

    function init() {
        Fixture.reset();
        Texts.setMarking(true);
    }

    function cleanup() {
        Texts.setMarking(false);
    }

    function unmarked() {
        waitForRendering(tc);
        return Texts.unmarkedTexts(tc.Window.window.contentItem, dataNames);
    }

    function test_tasksPageAndPopup() {
        Fixture.addTask("recv", 100, "Phone", [{name: "a.txt", status: -1, error: "Disk full"}, {name: "b.txt", status: 1}]);
        verify(Fixture.startEngine());
        const page = createTemporaryObject(tasksComponent, tc);
        tryCompare(page.list, "count", 1, engineWait);
        compare(unmarked(), []);
        mouseClick(page.list.itemAtIndex(0));
        tryVerify(() => page.popupLoader.item !== null && page.popupLoader.item.hasTask, engineWait);
        tryCompare(page.popupLoader.item.ds, "count", 2, engineWait);
        compare(unmarked(), []);
    }

    function test_sharePage() {
        Fixture.addShare("old.txt");
        const page = createTemporaryObject(shareComponent, tc);
        tryCompare(page.list, "count", 1, engineWait);
        compare(unmarked(), []);
    }
}
