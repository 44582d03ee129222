import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import ShellTest

TestCase {
    id: tc
    name: "DeviceView"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    // The port of the device the last page opened shows.
    property int peerPort: 0

    Component {
        id: pageComponent
        MacOSDeviceView {
            width: tc.width
            height: tc.height
        }
    }

    function init() {
        while (AppContext.navStack.depth > 0)
            AppContext.navStack.pop();
        while (AppContext.msgboxStack.count > 0)
            AppContext.msgboxStack.pop();
    }

    function openPage(shares, type) {
        const port = DevicesProbe.startPeer("pw");
        peerPort = port;
        DevicesProbe.setPeerShares(port, shares);
        const device = DevicesProbe.deviceItem("127.0.0.1", port, "Work Laptop", type || "win", "pw");
        const page = createTemporaryObject(pageComponent, tc, {device: device});
        tryCompare(page.model, "fileCount", shares);
        tryCompare(page.model, "isLoading", false);
        tryCompare(page.rows, "count", shares);
        // The rows are laid out once the list has been polished; waiting for
        // a frame instead would wait out its timeout when none is due.
        waitForItemPolished(findChild(page, "fileList"));
        return page;
    }

    function rows(page) {
        const list = findChild(page, "fileList");
        const result = [];
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain);
            result.push(findChild(list.itemAtIndex(i), "fileRow"));
        }
        return result;
    }

    function test_header() {
        const page = openPage(0, "android");
        compare(findChild(page, "deviceName").text, "Work Laptop");
        verify(findChild(page, "deviceAddress").text.startsWith("127.0.0.1:"));
        compare(findChild(page, "deviceIcon").name, "android-device");
        compare(AppContext.msgboxStack.count, 0);
    }

    function test_aDeviceThatSharesNothing() {
        const page = openPage(0);
        verify(!findChild(page, "selectAllBox").checked);
        verify(!findChild(page, "downloadButton").enabled);
        compare(findChild(page, "fileList").count, 0);
    }

    function test_selectingRowsAndAll() {
        const page = openPage(3);
        const all = rows(page);
        compare(all.length, 3);
        compare(findChild(all[0], "fileName").text, "file 1.txt");
        const download = findChild(page, "downloadButton");
        const selectAll = findChild(page, "selectAllBox");
        verify(!download.enabled);

        // A click on the row or on its box toggles the row alike.
        mouseClick(all[0]);
        verify(all[0].selected);
        verify(download.enabled);
        mouseClick(findChild(all[1], "rowCheckbox"));
        verify(all[1].selected);
        mouseClick(findChild(all[1], "rowCheckbox"));
        verify(!all[1].selected);

        // The words beside the box take no click.
        mouseClick(findChild(page, "selectAllText"));
        verify(!selectAll.checked);
        verify(!all[2].selected);

        // Some selected: the box selects every file; all selected: it clears.
        mouseClick(selectAll);
        verify(selectAll.checked);
        for (const row of all)
            verify(row.selected);
        mouseClick(selectAll);
        verify(!selectAll.checked);
        verify(!download.enabled);
        for (const row of all)
            verify(!row.selected);
    }

    function test_downloadAsksTheDeviceThenForAFolder() {
        const page = openPage(2);
        const all = rows(page);
        mouseClick(all[1]);
        mouseClick(findChild(page, "downloadButton"));
        // The device is asked for the ticked file, then the user for a folder.
        tryVerify(() => AppContext.folderPicker.pending);
        compare(DevicesProbe.peerRequests(peerPort, "/share/req"), 1);
        verify(!page.model.isLoading);
        // A cancelled folder choice leaves no trace.
        AppContext.folderPicker.cancel();
        verify(!AppContext.folderPicker.pending);
        compare(AppContext.msgboxStack.count, 0);
        compare(AppContext.navStack.depth, 0);
        verify(all[1].selected);
    }

    // "Send Files" opens the panel for several files, "Send Folder" the one
    // for a folder; what is chosen there is offered to the device.
    function test_sendPanelsOfferTheChoice_data() {
        return [
            {tag: "files", button: "sendFilesButton", folder: false},
            {tag: "folder", button: "sendFolderButton", folder: true}
        ];
    }
    function test_sendPanelsOfferTheChoice(data) {
        // Once the list has come, the page takes clicks.
        const page = openPage(1);
        const chooser = data.folder ? page.folderChooser : page.filesChooser;
        mouseClick(findChild(page, data.button));
        tryVerify(() => chooser.builtInPanel !== null && chooser.builtInPanel.popup.opened);
        const panel = chooser.builtInPanel;
        compare(panel.selectFolder, data.folder);
        compare(String(panel.folder), String(page.homeFolder));
        const first = DevicesProbe.makeFile("first.txt");
        const second = DevicesProbe.makeFile("second.txt");
        const folder = String(first).substring(0, String(first).lastIndexOf("/"));
        panel.enter(folder);
        if (data.folder) {
            panel.accept();
        } else {
            panel.picked = [String(first), String(second)];
            panel.accept();
        }
        tryCompare(AppContext.navStack, "depth", 1);
        compare(AppContext.navStack.currentTab, NavigationTab.Tasks);
        compare(DevicesProbe.peerRequests(peerPort, "/task/recv"), 1);
    }

    function test_thumbnailAddressOnTheDevice() {
        const page = openPage(1);
        const file = page.model.fileAt(0);
        verify(file.thumbUrl.startsWith("https://127.0.0.1:"));
        verify(file.thumbUrl.endsWith("?mime=text/plain"));
    }
}
