import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import TaskScreensTest

TestCase {
    id: tc
    name: "TasksPage"
    width: 1000
    height: 650
    visible: true
    when: windowShown

    // Engine work ends on its own thread: wide limits.
    readonly property int engineWait: 20000

    // The window's message boxes, over the page and its popup.
    MessageBoxStackView {
        id: boxes
        anchors.fill: parent
        z: 1
        stack: AppContext.msgboxStack
    }

    Component {
        id: pageComponent
        MacOSTasksView {
            width: tc.width
            height: tc.height
        }
    }

    function init() {
        Fixture.reset();
        while (AppContext.msgboxStack.count > 0)
            AppContext.msgboxStack.pop();
    }

    function makePage(expectedRows) {
        verify(Fixture.startEngine());
        const page = createTemporaryObject(pageComponent, tc);
        verify(page);
        tryCompare(page.list, "count", expectedRows, engineWait);
        waitForRendering(page);
        return page;
    }

    function rowItem(page, index) {
        page.list.positionViewAtIndex(index, ListView.Contain);
        return page.list.itemAtIndex(index);
    }

    function openPopup(page, index) {
        mouseClick(rowItem(page, index));
        tryVerify(() => page.popupLoader.item !== null, engineWait);
        const popup = page.popupLoader.item;
        tryVerify(() => popup.hasTask);
        return popup;
    }

    function popupFileRow(popup, index) {
        const list = findChild(popup.popup.contentItem, "fileList");
        list.positionViewAtIndex(index, ListView.Contain);
        return list.itemAtIndex(index);
    }

    function test_noTasks() {
        const page = makePage(0);
        verify(!findChild(page, "clearButton").enabled);
        verify(!page.popupLoader.active);
    }

    function test_rowsShowEachTask() {
        Fixture.addTask("send", 400, "Laptop", [{name: "a.txt", status: 1}]);
        Fixture.addTask("recv", 300, "Phone", [{name: "b.txt", status: -1, error: "Disk full"}, {name: "c.txt", status: 1}]);
        Fixture.addTask("recv", 200, "Tablet", [{name: "d.txt", status: -1}]);
        Fixture.addTask("recv", 100, "Desk", [{name: "e.txt"}]);
        const page = makePage(4);
        verify(findChild(page, "clearButton").enabled);

        const sent = rowItem(page, 0);
        compare(findChild(sent, "directionIcon").name, "send");
        compare(findChild(sent, "peerLine").text, "Laptop (127.0.0.1)");
        verify(!findChild(sent, "saveFolderLine").visible);
        compare(findChild(sent, "statusMark").shown, "icon_suc");

        const failed = rowItem(page, 1);
        compare(findChild(failed, "directionIcon").name, "receive");
        compare(findChild(failed, "progressLine").text, "Files: 2 / 2, 1 failed");
        verify(findChild(failed, "saveFolderLine").visible);
        compare(findChild(failed, "saveFolderLine").text, "file://" + Fixture.folder);
        verify(findChild(failed, "errorLine").visible);
        compare(findChild(failed, "errorLine").text, "Disk full");
        compare(findChild(failed, "statusMark").shown, "icon_failed");

        // Failed without an error text: the mark, but no error line.
        const silent = rowItem(page, 2);
        compare(findChild(silent, "statusMark").shown, "icon_failed");
        verify(!findChild(silent, "errorLine").visible);

        // Neither running nor finished: no mark.
        compare(findChild(rowItem(page, 3), "statusMark").shown, "");
    }

    function test_firstColumnKeepsItsFirstWidth() {
        Fixture.addTask("send", 100, "Laptop", [{name: "a.txt"}]);
        const page = makePage(1);
        compare(page.containerWidth, tc.width);
        page.width = tc.width - 200;
        compare(page.containerWidth, tc.width);
        compare(rowItem(page, 0).firstColumnWidth, tc.width / 4);
    }

    // A long error is cut at its end; the peer and the time keep their column.
    function test_aLongErrorLeavesTheFirstColumnAlone() {
        const error = "The connection was reset by the other device ".repeat(8);
        Fixture.addTask("recv", 100, "Phone", [{name: "b.txt", status: -1, error: error}]);
        Fixture.addTask("recv", 200, "Desk", [{name: "c.txt", status: -1, error: "Disk full"}]);
        const page = makePage(2);
        let longOnes = 0;
        for (const index of [0, 1]) {
            const row = rowItem(page, index);
            const created = findChild(row, "createdLine");
            compare(created.parent.width, tc.width / 4);
            verify(!created.truncated, created.text);
            const errorLine = findChild(row, "errorLine");
            if (errorLine.text !== error)
                continue;
            ++longOnes;
            verify(errorLine.truncated);
            const end = errorLine.mapToItem(row, errorLine.width, 0).x;
            verify(end <= findChild(row, "statusMark").mapToItem(row, 0, 0).x, end);
        }
        compare(longOnes, 1);
    }

    function test_popupOfAReceivedTask() {
        const task = Fixture.addTask("recv", 100, "Phone", [
            {name: "photo.png", mime: "image/png", status: 1, total: 2048, offset: 2048},
            {name: "LOUD.PNG", mime: "IMAGE/PNG", status: 1},
            {name: "missing.png", mime: "image/png", status: -1, error: "Gone"},
            {name: "notes.pdf", mime: "application/pdf"}]);
        verify(Fixture.writeThumbnail(task.uid, false, task.fileIds[0], "image/png"));
        verify(Fixture.writeThumbnail(task.uid, false, task.fileIds[1], "IMAGE/PNG"));
        const page = makePage(1);
        const popup = openPopup(page, 0);
        const card = popup.popup.contentItem;

        compare(findChild(card, "taskTitle").text, "From: Phone (127.0.0.1)");
        verify(findChild(card, "saveFolderLink").visible);
        compare(findChild(card, "taskStatusLine").text, popup.task.created + " | Files: 3 / 4, 1 failed");
        verify(findChild(card, "startButton").visible);
        verify(!findChild(card, "stopButton").visible);
        verify(findChild(card, "deleteTaskButton").visible);

        compare(popup.ds.count, 4);
        const byName = {};
        for (let i = 0; i < 4; ++i) {
            const row = popupFileRow(popup, i);
            byName[findChild(row, "fileName").text] = row;
        }
        tryVerify(() => findChild(byName["photo.png"], "fileThumbnail").showsThumbnail);
        // The 64 by 48 picture fitted into 32 by 32, its aspect kept.
        const picture = findChild(byName["photo.png"], "thumbnail");
        compare(Qt.size(picture.width, picture.height), Qt.size(32, 24));
        // A type in capitals is no image type here; a missing thumbnail shows the icon.
        verify(!findChild(byName["LOUD.PNG"], "fileThumbnail").showsThumbnail);
        verify(!findChild(byName["missing.png"], "fileThumbnail").showsThumbnail);
        verify(!findChild(byName["notes.pdf"], "fileThumbnail").showsThumbnail);

        compare(findChild(byName["photo.png"], "sizesLine").text, "2kB / 2kB");
        compare(findChild(byName["photo.png"], "fileStatusMark").shown, "icon_suc");
        compare(findChild(byName["missing.png"], "fileStatusMark").shown, "icon_failed");
        verify(findChild(byName["missing.png"], "fileErrorLine").visible);
        compare(findChild(byName["notes.pdf"], "fileStatusMark").shown, "");
        verify(!findChild(byName["notes.pdf"], "fileErrorLine").visible);
        verify(!findChild(byName["notes.pdf"], "fileProgressLine").visible);

        // The save folder and a file open with the desktop's opener.
        mouseClick(findChild(card, "saveFolderLink"));
        mouseClick(byName["notes.pdf"], byName["notes.pdf"].width - 40, byName["notes.pdf"].height / 2);
        compare(Fixture.openedUrls, ["file://" + Fixture.folder, "file://" + Fixture.folder + "/notes.pdf"]);
    }

    function test_popupOfARunningSentTask() {
        const task = Fixture.addTask("send", 100, "Laptop", [{name: "big.bin", total: 4096, offset: 1024, desc: "1 / 3 files"}]);
        const page = makePage(1);
        Fixture.startTask(task.uid, true);
        tryCompare(findChild(rowItem(page, 0), "statusMark"), "shown", "running", engineWait);
        const popup = openPopup(page, 0);
        const card = popup.popup.contentItem;
        compare(findChild(card, "taskTitle").text, "To: Laptop (127.0.0.1)");
        verify(!findChild(card, "saveFolderLink").visible);
        // A sent task never shows Stop, even while it runs, nor Start.
        verify(popup.task.running);
        verify(!findChild(card, "stopButton").visible);
        verify(!findChild(card, "startButton").visible);
        const file = popupFileRow(popup, 0);
        compare(findChild(file, "fileStatusMark").shown, "running");
        verify(findChild(file, "fileProgressLine").visible);
        compare(findChild(file, "fileProgressLine").text, "1 / 3 files");
        compare(findChild(file, "sizesLine").text, "1024B / 4kB");
    }

    function test_startFromThePopup() {
        Fixture.addTask("send", 100, "Laptop", [{name: "a.txt"}]);
        const page = makePage(1);
        const popup = openPopup(page, 0);
        verify(!popup.task.running);
        popup.model.startTask();
        // The engine's notice re-reads the task and renews the page's row.
        tryVerify(() => popup.task.running, engineWait);
        tryCompare(findChild(rowItem(page, 0), "statusMark"), "shown", "running", engineWait);
        popup.model.stopTask();
        tryVerify(() => !popup.task.running, engineWait);
    }

    function test_closeButtonAndEscape() {
        Fixture.addTask("recv", 100, "Phone", [{name: "a.txt"}]);
        const page = makePage(1);
        let popup = openPopup(page, 0);
        const area = findChild(popup.popup.contentItem, "taskFilesArea");
        const close = findChild(popup.popup.contentItem, "closeButton");
        // 10 beyond the top right corner of the 400 by 500 area.
        compare(area.width, 400);
        compare(area.height, 500);
        const corner = close.mapToItem(area, close.width, 0);
        compare(corner.x, area.width + 10);
        compare(corner.y, -10);

        keyClick(Qt.Key_A);
        verify(page.popupLoader.active);
        keyClick(Qt.Key_Escape);
        compare(page.model.currentTaskIdx, -1);
        verify(!page.popupLoader.active);

        popup = openPopup(page, 0);
        mouseClick(findChild(popup.popup.contentItem, "closeButton"));
        verify(!page.popupLoader.active);
    }

    function test_deleteFromThePopup() {
        Fixture.addTask("send", 200, "Laptop", [{name: "a.txt"}]);
        Fixture.addTask("recv", 100, "Phone", [{name: "b.txt"}]);
        const page = makePage(2);
        const popup = openPopup(page, 1);
        const deleteButton = findChild(popup.popup.contentItem, "deleteTaskButton");
        mouseClick(deleteButton);
        compare(AppContext.msgboxStack.topTitle, "Confirm to to delete this task?");
        // Escape answers the question "No" and leaves the popup under it alone.
        tryVerify(() => boxes.boxView !== null && boxes.boxView.popup.opened);
        keyClick(Qt.Key_Escape);
        compare(AppContext.msgboxStack.count, 0);
        verify(page.popupLoader.active);
        compare(page.model.currentTaskIdx, 1);
        compare(Fixture.taskCount(), 2);
        // Return answers "Yes".
        mouseClick(deleteButton);
        tryVerify(() => boxes.boxView !== null && boxes.boxView.popup.opened);
        keyClick(Qt.Key_Return);
        tryVerify(() => !page.popupLoader.active, engineWait);
        tryCompare(page.list, "count", 1, engineWait);
        compare(Fixture.taskCount(), 1);
        compare(findChild(rowItem(page, 0), "peerLine").text, "Laptop (127.0.0.1)");
    }

    function test_clearAsksThenEmptiesTheList() {
        Fixture.addTask("send", 200, "Laptop", [{name: "a.txt"}]);
        Fixture.addTask("recv", 100, "Phone", [{name: "b.txt"}]);
        const page = makePage(2);
        const clear = findChild(page, "clearButton");
        mouseClick(clear);
        compare(AppContext.msgboxStack.topTitle, "Confirm to clear all task records?");
        AppContext.msgboxStack.buttons.press(0);
        compare(page.list.count, 2);

        mouseClick(clear);
        AppContext.msgboxStack.buttons.press(1);
        tryCompare(page.list, "count", 0, engineWait);
        verify(!clear.enabled);
        compare(Fixture.taskCount(), 0);
        tryVerify(() => !page.model.isLoading, engineWait);
    }
}
