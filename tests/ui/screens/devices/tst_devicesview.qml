import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import ShellTest

TestCase {
    id: tc
    name: "DevicesView"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        MacOSDevicesView {
            width: tc.width
            height: tc.height
        }
    }

    function init() {
        while (AppContext.navStack.depth > 0)
            AppContext.navStack.pop();
        while (AppContext.msgboxStack.count > 0)
            AppContext.msgboxStack.pop();
        DevicesProbe.setMe("Desk", 20168, "");
    }

    // A new page, as every switch to the tab builds one, once its grid is up.
    function openPage() {
        const page = createTemporaryObject(pageComponent, tc);
        tryCompare(page.rows, "count", DevicesProbe.deviceCount() + 1);
        waitForRendering(page);
        return page;
    }

    function cells(page) {
        const repeater = findChild(page, "deviceCells");
        const result = [];
        for (let i = 0; i < repeater.count; ++i)
            result.push(repeater.itemAt(i));
        return result;
    }

    function tileWithAddress(page, address) {
        for (const cell of cells(page)) {
            const tile = findChild(cell, "deviceTile");
            if (tile && findChild(tile, "deviceAddress").text === address)
                return tile;
        }
        return null;
    }

    function test_aTilePerDeviceThenTheAddTile() {
        DevicesProbe.addDevice("127.0.0.1", 20168, "Mac Mini", "mac");
        DevicesProbe.addDevice("127.0.0.1", 20169, "A device whose name is far too long for its tile", "linux");
        const page = openPage();
        const all = cells(page);
        compare(all.length, DevicesProbe.deviceCount() + 1);
        verify(findChild(all[all.length - 1], "addDeviceTile"));
        for (let i = 0; i < all.length - 1; ++i)
            verify(findChild(all[i], "deviceTile"));

        const mini = tileWithAddress(page, "127.0.0.1");
        verify(mini);
        compare(findChild(mini, "deviceName").text, "Mac Mini");
        compare(findChild(mini, "deviceIcon").name, "mac-device");

        const other = tileWithAddress(page, "127.0.0.1:20169");
        verify(other);
        compare(findChild(other, "deviceIcon").name, "");
        const name = findChild(other, "deviceName");
        verify(name.truncated);
        compare(name.lineCount, 1);
        compare(findChild(other, "nameTooltip").text, "A device whose name is far too long for its tile");
    }

    // Tiles side by side keep 20 points between them, as rows do.
    function test_tilesKeepTheirSpacing() {
        for (let i = 0; i < 3; ++i)
            DevicesProbe.addDevice("127.0.0.1", 21000 + i, "Spaced " + i, "win");
        const page = openPage();
        const all = cells(page);
        verify(all.length >= 4);
        const tileOf = cell => findChild(cell, "deviceTile") || findChild(cell, "addDeviceTile");
        const first = tileOf(all[0]);
        const second = tileOf(all[1]);
        compare(second.mapToItem(page, 0, 0).y, first.mapToItem(page, 0, 0).y);
        const gap = second.mapToItem(page, 0, 0).x - first.mapToItem(page, first.width, 0).x;
        fuzzyCompare(gap, 20, 0.5);
        verify(first.width >= 100, first.width);
    }

    function test_ownDeviceRow_data() {
        return [
            {tag: "no password", pwd: "", shown: false},
            {tag: "password", pwd: "open sesame", shown: true}
        ];
    }
    function test_ownDeviceRow(data) {
        DevicesProbe.setMe("Desk", 20170, data.pwd);
        const page = openPage();
        compare(findChild(page, "meName").text, "Desk");
        compare(findChild(page, "meIcon").name, "mac-device");
        const pwdRow = findChild(page, "mePasswordRow");
        compare(pwdRow.visible, data.shown);
        if (data.shown) {
            // Hidden until the eye is pressed, shown until it is pressed again.
            const pwdLine = findChild(page, "mePassword");
            const reveal = findChild(page, "mePasswordReveal");
            compare(pwdLine.text, "Password: " + page.passwordMask);
            mouseClick(reveal);
            compare(pwdLine.text, "Password: open sesame");
            verify(!page.model.showSystemSettingForm);
            mouseClick(reveal);
            compare(pwdLine.text, "Password: " + page.passwordMask);
            for (const item of [pwdLine, reveal])
                verify(!String(item.Accessible.name).includes(data.pwd), item.Accessible.name);
        }
        verify(findChild(page, "meIp").text.startsWith("IP: "));

        // A click opens the settings with the stored record.
        mouseClick(findChild(page, "meButton"));
        const loader = findChild(page, "settingsLoader");
        tryVerify(() => loader.item !== null);
        compare(loader.item.nameText, "Desk");
        compare(loader.item.portText, "20170");
        compare(loader.item.passwordText, data.pwd);
        keyClick(Qt.Key_Escape);
        verify(!page.model.showSystemSettingForm);
    }

    function test_addingADeviceByHand() {
        const port = DevicesProbe.startPeer("right");
        verify(port > 0);
        const page = openPage();
        mouseClick(findChild(page, "addDeviceTile"));
        const loader = findChild(page, "addDeviceLoader");
        tryVerify(() => loader.item !== null);
        const form = loader.item;
        form.ipText = "127.0.0.1";
        form.portText = String(port);
        form.pwdText = "wrong";
        waitForRendering(form.card);
        const ok = findChild(form.card, "okButton");
        mouseClick(ok);
        tryCompare(AppContext.msgboxStack, "count", 1);
        compare(AppContext.msgboxStack.topTitle, "Incorrect connection password.");
        compare(AppContext.msgboxStack.topIcon, MessageIcon.Warning);
        verify(loader.item === form);
        AppContext.msgboxStack.pop();

        form.pwdText = "right";
        mouseClick(ok);
        tryCompare(loader, "active", false);
        compare(AppContext.msgboxStack.count, 0);
        tryVerify(() => tileWithAddress(page, "127.0.0.1:" + port) !== null);
        compare(findChild(tileWithAddress(page, "127.0.0.1:" + port), "deviceName").text,
                DevicesProbe.peerName(port));
    }

    // While the device is asked, the form shows it is busy and OK waits:
    // pressing it again asks nothing more and brings no second box.
    function test_theFormIsBusyWhileItConnects() {
        const port = DevicesProbe.startPeer("right");
        DevicesProbe.holdPeerInfo(port);
        const page = openPage();
        mouseClick(findChild(page, "addDeviceTile"));
        const loader = findChild(page, "addDeviceLoader");
        tryVerify(() => loader.item !== null);
        const form = loader.item;
        form.ipText = "127.0.0.1";
        form.portText = String(port);
        form.pwdText = "wrong";
        waitForRendering(form.card);
        const ok = findChild(form.card, "okButton");
        const busy = findChild(form.card, "formBusy");
        verify(!busy.loading);
        mouseClick(ok);
        verify(form.busy);
        verify(busy.loading);
        verify(findChild(busy, "loadingShield").visible);
        verify(!ok.enabled);
        mouseClick(ok);
        keyClick(Qt.Key_Return);
        mouseClick(ok);
        DevicesProbe.releasePeerInfo(port);
        tryCompare(AppContext.msgboxStack, "count", 1);
        compare(AppContext.msgboxStack.topTitle, "Incorrect connection password.");
        verify(!form.busy);
        verify(ok.enabled);
        // Presses that had gone through would each be answered by now.
        wait(500);
        compare(AppContext.msgboxStack.count, 1);
        compare(DevicesProbe.peerRequests(port, "/"), 1);
    }

    function test_aPortBeyondThirtyTwoBitsIsRefused() {
        const known = DevicesProbe.deviceCount();
        const page = openPage();
        mouseClick(findChild(page, "addDeviceTile"));
        const loader = findChild(page, "addDeviceLoader");
        tryVerify(() => loader.item !== null);
        const form = loader.item;
        form.ipText = "127.0.0.1";
        form.portText = "9223372036854775807";
        waitForRendering(form.card);
        mouseClick(findChild(form.card, "okButton"));
        tryCompare(AppContext.msgboxStack, "count", 1);
        compare(AppContext.msgboxStack.topTitle, "Device connection failed.Invalid port.");
        compare(AppContext.msgboxStack.topIcon, MessageIcon.Error);
        verify(loader.item === form);
        compare(DevicesProbe.deviceCount(), known);
    }

    function test_openingADeviceAsksForItsPassword() {
        const port = DevicesProbe.startPeer("pw");
        DevicesProbe.addDevice("127.0.0.1", port, "Locked", "ios");
        const page = openPage();
        const tile = tileWithAddress(page, "127.0.0.1:" + port);
        verify(tile);
        mouseClick(tile);
        const loader = findChild(page, "pwdLoader");
        tryVerify(() => loader.item !== null);
        const prompt = loader.item;
        compare(prompt.password, "");
        prompt.password = "pw";
        waitForRendering(prompt.card);
        mouseClick(findChild(prompt.card, "okButton"));
        // The prompt goes at once; the device's page follows the answer.
        compare(loader.active, false);
        tryCompare(AppContext.navStack, "depth", 1);
        compare(AppContext.navStack.currentTab, NavigationTab.Devices);
        compare(DevicesProbe.peerRequests(port, "/"), 2);
    }

    function test_closingThePromptKeepsItsStep() {
        const port = DevicesProbe.startPeer("pw");
        DevicesProbe.addDevice("127.0.0.1", port, "Locked", "ios");
        const page = openPage();
        mouseClick(tileWithAddress(page, "127.0.0.1:" + port));
        const loader = findChild(page, "pwdLoader");
        tryVerify(() => loader.item !== null);
        waitForRendering(loader.item.card);
        keyClick(Qt.Key_Escape);
        compare(loader.active, false);
        verify(page.model.pwdRequestPending);
        compare(AppContext.navStack.depth, 0);
    }

    function test_helpTile() {
        const page = openPage();
        mouseClick(findChild(page, "helpTile"));
        compare(AppContext.msgboxStack.count, 1);
        compare(AppContext.msgboxStack.topIcon, MessageIcon.Info);
        verify(AppContext.msgboxStack.topTitle.startsWith("If no local area network available"));
    }

    function test_droppedFilesAreSentToTheDevice_data() {
        return [
            {tag: "tiles stay", rebuilt: false},
            // A reading of the list before the files have loaded builds every
            // tile anew: the drop still goes to the device it was made on.
            {tag: "tiles built anew before the files load", rebuilt: true}
        ];
    }
    function test_droppedFilesAreSentToTheDevice(data) {
        const port = DevicesProbe.startPeer("");
        DevicesProbe.addDevice("127.0.0.1", port, "Open", "android");
        const page = openPage();
        const tile = tileWithAddress(page, "127.0.0.1:" + port);
        verify(tile);
        // Taken at once; what is no local file is left out.
        verify(tile.takeDrop([DevicesProbe.makeFile("dropped.txt"), "https://example.invalid/x"]));
        if (data.rebuilt) {
            page.rows.resetRows(0);
            page.rows.resetRows(DevicesProbe.deviceCount() + 1);
        }
        tryCompare(AppContext.navStack, "depth", 1);
        compare(AppContext.navStack.currentTab, NavigationTab.Tasks);
        compare(DevicesProbe.peerRequests(port, "/task/recv"), 1);
    }

    function test_onlyFileDragsAreTaken() {
        verify(DroppedFileLoader.accepts([DevicesProbe.makeFile("a.txt")]));
        verify(!DroppedFileLoader.accepts(["https://example.invalid/x"]));
        verify(!DroppedFileLoader.accepts([]));
        let called = 0;
        verify(DroppedFileLoader.load([], () => called++));
        verify(DroppedFileLoader.load(["https://example.invalid/x"], () => called++));
        wait(0);
        wait(0);
        compare(called, 0);
        const page = openPage();
        // Only device tiles are drop targets.
        verify(findChild(page, "addDeviceTile").dropArea === undefined);
        verify(findChild(page, "helpTile").dropArea === undefined);
    }
}
