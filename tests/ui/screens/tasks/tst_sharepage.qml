import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import TaskScreensTest

TestCase {
    id: tc
    name: "SharePage"
    width: 900
    height: 600
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        MacOSShareView {
            width: tc.width
            height: tc.height
        }
    }

    function init() {
        Fixture.reset();
        while (AppContext.msgboxStack.count > 0)
            AppContext.msgboxStack.pop();
    }

    function makePage() {
        const page = createTemporaryObject(pageComponent, tc);
        verify(page);
        waitForRendering(page);
        return page;
    }

    function rowItems(page) {
        const rows = [];
        for (let i = 0; i < page.list.count; ++i) {
            page.list.positionViewAtIndex(i, ListView.Contain);
            rows.push(page.list.itemAtIndex(i));
        }
        return rows;
    }

    function ticks(page) {
        return rowItems(page).map(row => findChild(row, "rowBox").checked);
    }

    function test_emptyList() {
        const page = makePage();
        const selectAll = findChild(page, "selectAllBox");
        const deleteButton = findChild(page, "deleteButton");
        compare(page.list.count, 0);
        verify(!selectAll.checked);
        verify(!deleteButton.enabled);
        mouseClick(selectAll);
        compare(page.model.selections.length, 0);
        verify(!selectAll.checked);
    }

    function test_rowsShowTheSharesAndTick() {
        Fixture.addShare("b.txt");
        Fixture.addShare("a.txt");
        Fixture.addShare("photo.png");
        const page = makePage();
        compare(page.list.count, 3);
        const rows = rowItems(page);
        compare(rows.map(row => findChild(row, "fileName").text), ["a.txt", "b.txt", "photo.png"]);
        verify(findChild(rows[0], "fileUri").text.endsWith("/a.txt"));
        // The image shows its thumbnail, the others the file icon.
        tryVerify(() => rows[2].file.thumbnailUrl !== "" && findChild(rows[2], "fileIcon").visible === false);
        verify(findChild(rows[0], "fileIcon").visible);
        // Stretched over the 24 by 24 square, whatever its aspect.
        const picture = findChild(rows[2], "thumbnail");
        compare(Qt.size(picture.width, picture.height), Qt.size(24, 24));

        const selectAll = findChild(page, "selectAllBox");
        const deleteButton = findChild(page, "deleteButton");
        // Anywhere on a row: its check box, and the free space after the URL.
        mouseClick(findChild(rows[0], "rowBox"));
        mouseClick(rows[1], rows[1].width - 5, rows[1].height / 2);
        compare(ticks(page), [true, true, false]);
        verify(deleteButton.enabled);
        verify(!selectAll.checked);
        mouseClick(findChild(rows[2], "fileName"));
        compare(ticks(page), [true, true, true]);
        verify(selectAll.checked);

        mouseClick(selectAll);
        compare(ticks(page), [false, false, false]);
        verify(!deleteButton.enabled);
        mouseClick(selectAll);
        compare(ticks(page), [true, true, true]);
        mouseClick(rows[1]);
        compare(ticks(page), [true, false, true]);
    }

    function test_deleteAsksFirst() {
        Fixture.addShare("a.txt");
        Fixture.addShare("b.txt");
        const page = makePage();
        mouseClick(rowItems(page)[0]);
        mouseClick(findChild(page, "deleteButton"));
        compare(AppContext.msgboxStack.count, 1);
        compare(AppContext.msgboxStack.topTitle, "Confirm to delete the selected shared files?");
        // "No" is the first button, "Yes" the second.
        AppContext.msgboxStack.buttons.press(0);
        compare(Fixture.shareCount(), 2);
        compare(ticks(page), [true, false]);

        mouseClick(findChild(page, "deleteButton"));
        AppContext.msgboxStack.buttons.press(1);
        compare(AppContext.msgboxStack.count, 0);
        compare(Fixture.shareCount(), 1);
        compare(page.list.count, 1);
        compare(findChild(rowItems(page)[0], "fileName").text, "b.txt");
        compare(ticks(page), [false]);
    }

    function test_switchIsStoredAndShownByTheNextPage() {
        const page = makePage();
        const toggle = findChild(page, "sharingSwitch");
        verify(!toggle.checked);
        mouseClick(toggle);
        verify(page.model.enabled);
        verify(Fixture.sharingEnabled());
        page.destroy();
        const next = makePage();
        verify(findChild(next, "sharingSwitch").checked);
        mouseClick(findChild(next, "sharingSwitch"));
        verify(!Fixture.sharingEnabled());
    }

    function test_panelsAddShares() {
        Fixture.addShare("old.txt");
        const page = makePage();
        mouseClick(rowItems(page)[0]);

        const chooser = page.panelHost.chooser;
        mouseClick(findChild(page, "addFilesButton"));
        verify(page.picker.pending);
        compare(page.picker.kind, FilePicker.Files);
        tryVerify(() => chooser.builtInPanel !== null && chooser.builtInPanel.popup.opened);
        verify(!chooser.builtInPanel.selectFolder);
        // Cancelling the panel adds nothing and keeps the ticks.
        chooser.builtInPanel.reject();
        verify(!page.picker.pending);
        compare(page.list.count, 1);
        compare(ticks(page), [true]);
        tryCompare(chooser, "builtInPanel", null);

        mouseClick(findChild(page, "addFolderButton"));
        compare(page.picker.kind, FilePicker.Folder);
        tryVerify(() => chooser.builtInPanel !== null && chooser.builtInPanel.popup.opened);
        const panel = chooser.builtInPanel;
        verify(panel.selectFolder);
        // The shown folder is chosen as it is.
        panel.enter("file://" + Fixture.folder);
        panel.accept();
        verify(!page.picker.pending);
        tryCompare(page.list, "count", 2, 20000);
        // The reload cleared the ticks made before it.
        compare(ticks(page), [false, false]);
        compare(page.model.fileAt(0).isFolder, true);
    }
}
