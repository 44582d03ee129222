import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import ShellTest
import TextsTest

// Every text the window, the devices pages and their forms write themselves
// goes through the translation call: with a translator that marks each
// translation, no text without the mark is left (names, addresses and file
// names are data and stay as they are).
TestCase {
    id: tc
    name: "Texts"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    readonly property var dataNames: ["headerTitle", "meName", "deviceName", "deviceAddress", "fileName", "siteLink"]

    Component {
        id: windowComponent
        MainWindowContent {
            width: tc.width
            height: tc.height
        }
    }
    Component {
        id: devicePageComponent
        MacOSDeviceView {
            width: tc.width
            height: tc.height
        }
    }

    function init() {
        ShellProbe.reset();
        while (AppContext.navStack.depth > 0)
            AppContext.navStack.pop();
        while (AppContext.msgboxStack.count > 0)
            AppContext.msgboxStack.pop();
        Texts.setMarking(true);
    }

    function cleanup() {
        Texts.setMarking(false);
        AppContext.mainWindowDisappeared();
    }

    function unmarked() {
        waitForRendering(tc);
        return Texts.unmarkedTexts(tc.Window.window.contentItem, dataNames);
    }

    function pageOf(content) {
        return content.children[0].navigation.pageItemAt(AppContext.navStack.depth - 1);
    }

    function test_windowHomeMenuAndAbout() {
        const content = createTemporaryObject(windowComponent, tc);
        tryVerify(() => pageOf(content) !== null);
        compare(unmarked(), []);
        const menu = findChild(content, "commandsMenu");
        keyClick(Qt.Key_F10);
        tryVerify(() => menu.opened);
        compare(unmarked(), []);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !menu.visible);
        content.showAboutBox();
        compare(unmarked(), []);
    }

    function test_devicesPageAndItsForms() {
        DevicesProbe.setMe("Desk", 20168, "pw");
        DevicesProbe.addDevice("127.0.0.1", 20168, "Studio", "mac");
        const content = createTemporaryObject(windowComponent, tc);
        AppContext.switchTab(NavigationTab.Devices);
        tryVerify(() => pageOf(content) !== null && pageOf(content).rows.count > 1);
        const page = pageOf(content);
        compare(unmarked(), []);
        page.model.showLanHelp();
        compare(unmarked(), []);
        AppContext.msgboxStack.pop();
        for (const flag of ["showAddDeviceForm", "showSystemSettingForm", "showPwdRequest"]) {
            page.model[flag] = true;
            compare(unmarked(), [], flag);
            page.model[flag] = false;
        }
    }

    function test_devicePage() {
        const port = DevicesProbe.startPeer("");
        DevicesProbe.setPeerShares(port, 2);
        const device = DevicesProbe.deviceItem("127.0.0.1", port, "Work Laptop", "win", "");
        const page = createTemporaryObject(devicePageComponent, tc, {device: device});
        tryCompare(page.rows, "count", 2);
        compare(unmarked(), []);
    }
}
