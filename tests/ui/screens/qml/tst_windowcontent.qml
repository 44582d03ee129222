import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import ShellTest

TestCase {
    id: tc
    name: "WindowContent"
    width: 1000
    height: 650
    visible: true
    when: windowShown

    Component {
        id: contentComponent
        MainWindowContent {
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
    }

    function cleanup() {
        AppContext.mainWindowDisappeared();
    }

    function test_appearingStartsTheServiceWithTheStacksWired() {
        createTemporaryObject(contentComponent, tc);
        compare(ShellProbe.serviceStarts, 1);
        verify(ShellProbe.stacksSetAtFirstStart);
        compare(ShellProbe.inhibitions, 1);
        compare(AppContext.navStack.currentTab, NavigationTab.Home);
    }

    function test_aboutCommandShowsOneBoxUntilOk() {
        const content = createTemporaryObject(contentComponent, tc);
        const loader = findChild(content, "aboutLoader");
        verify(!loader.item);
        content.showAboutBox();
        verify(loader.item);
        const box = loader.item;
        content.showAboutBox();
        compare(loader.item, box);
        const ok = findChild(box.popup.contentItem, "okButton");
        tryVerify(() => ok.width > 0);
        mouseClick(ok);
        verify(!content.showAbout);
        verify(!loader.item);
        // Return and Escape press "OK" as well.
        for (const key of [Qt.Key_Return, Qt.Key_Escape]) {
            content.showAboutBox();
            tryVerify(() => loader.item !== null && loader.item.popup.opened);
            keyClick(key);
            verify(!content.showAbout);
            wait(0);
        }
    }

    function test_menuOffersAboutAndHelp() {
        const content = createTemporaryObject(contentComponent, tc);
        const menu = findChild(content, "commandsMenu");
        mouseClick(findChild(content, "commandsButton"));
        tryVerify(() => menu.opened);
        const help = findChild(menu.contentItem, "helpItem") || menu.itemAt(1);
        compare(help.text, "Marlquin Help");
        mouseClick(help);
        compare(ShellProbe.openedUrls, ["https://marlquin.example/marlquin.html"]);
        tryVerify(() => !menu.visible);

        mouseClick(findChild(content, "commandsButton"));
        tryVerify(() => menu.opened);
        const about = menu.itemAt(0);
        compare(about.text, "About Quorvane Marlquin");
        mouseClick(about);
        verify(content.showAbout);
    }

    // F10 (or the menu key) opens the menu from anywhere; Return takes the
    // first item.
    function test_menuOpensFromTheKeyboard() {
        const content = createTemporaryObject(contentComponent, tc);
        const menu = findChild(content, "commandsMenu");
        keyClick(Qt.Key_F10);
        tryVerify(() => menu.opened);
        keyClick(Qt.Key_Return);
        tryVerify(() => !menu.visible);
        verify(content.showAbout);
    }

    function ringOf(item) {
        for (const holder of [item, item.background]) {
            if (!holder)
                continue;
            for (let i = 0; i < holder.children.length; ++i) {
                if (holder.children[i].objectName === "focusRing")
                    return holder.children[i];
            }
        }
        return null;
    }

    // Tab reaches every control of the window, the menu button among them,
    // and each shows a ring while it has the focus; Space on the menu button
    // opens the menu, whose items the arrows choose.
    function test_tabShowsARingAndReachesTheMenu() {
        const content = createTemporaryObject(contentComponent, tc);
        const menu = findChild(content, "commandsMenu");
        const button = findChild(content, "commandsButton");
        let reached = false;
        for (let i = 0; i < 20 && !reached; ++i) {
            keyClick(Qt.Key_Tab);
            const focused = tc.Window.activeFocusItem;
            const ring = ringOf(focused);
            verify(ring && ring.visible, "no ring on " + focused + " " + focused.objectName);
            reached = focused === button;
        }
        verify(reached);
        keyClick(Qt.Key_Space);
        tryVerify(() => menu.opened);
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Return);
        tryVerify(() => !menu.visible);
        compare(ShellProbe.openedUrls, ["https://marlquin.example/marlquin.html"]);
    }

    function test_modelsReachTheWindow() {
        const content = createTemporaryObject(contentComponent, tc);
        // A discovery failure from a core thread becomes an error box on screen.
        ShellProbe.reportUdpFailure("socket bind failed, err:98.");
        tryCompare(AppContext.msgboxStack, "count", 1);
        compare(AppContext.msgboxStack.topTitle, "socket bind failed, err:98.");
        // A toast shown from C++ is the one the window draws.
        ShellProbe.toastFromCpp("Shown from C++");
        tryCompare(ToastController, "message", "Shown from C++");
        tryVerify(() => {
            const text = findChild(content, "toastText");
            return text !== null && text.text === "Shown from C++";
        });
    }

    function test_folderPanelAnswersTheModel() {
        const content = createTemporaryObject(contentComponent, tc);
        const host = findChild(content, "folderHost");
        ShellProbe.askForFolder("Select the save directory");
        tryVerify(() => host.chooser.builtInPanel !== null && host.chooser.builtInPanel.popup.opened);
        let panel = host.chooser.builtInPanel;
        compare(panel.title, "Select the save directory");
        verify(panel.selectFolder);
        panel.reject();
        tryCompare(ShellProbe, "folderAnswers", ["-"]);

        ShellProbe.askForFolder("Again");
        tryVerify(() => host.chooser.builtInPanel !== null && host.chooser.builtInPanel.popup.opened);
        panel = host.chooser.builtInPanel;
        panel.enter("file:///tmp");
        // The folder shown is the answer, subfolders or not.
        panel.accept();
        tryCompare(ShellProbe, "folderAnswers", ["-", "/tmp"]);
    }
}
