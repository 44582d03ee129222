import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import ShellTest

TestCase {
    id: tc
    name: "MainView"
    width: 1000
    height: 650
    visible: true
    when: windowShown

    Component {
        id: mainViewComponent
        MacOSMainView {
            width: tc.width
            height: tc.height
        }
    }
    Component {
        id: buttonComponent
        MainNavButton {
            width: 200
        }
    }

    function init() {
        while (AppContext.navStack.depth > 0)
            AppContext.navStack.pop();
    }

    function buttonsOf(view) {
        const column = findChild(view, "navButtons");
        const buttons = [];
        for (let i = 0; i < column.children.length; ++i) {
            if (column.children[i].tab !== undefined)
                buttons.push(column.children[i]);
        }
        return buttons;
    }

    function buttonFor(view, tab) {
        return buttonsOf(view).find(b => b.tab === tab);
    }

    function pageName(view) {
        return String(view.navigation.pageItemAt(AppContext.navStack.depth - 1));
    }

    function test_noButtonIsSelectedWhileTheStackIsEmpty() {
        for (const tab of [NavigationTab.Home, NavigationTab.Devices, NavigationTab.Tasks, NavigationTab.Share]) {
            const button = createTemporaryObject(buttonComponent, tc, {
                    "tab": tab
                });
            verify(!button.selected);
            verify(button.iconName.endsWith("-1"), button.iconName);
            compare(button.fillColor.a, 0);
        }
    }

    function test_columnOrderTitlesAndIcons() {
        const view = createTemporaryObject(mainViewComponent, tc);
        const buttons = buttonsOf(view);
        compare(buttons.map(b => b.title), ["Home", "Drop & Send", "Share", "Tasks"]);
        // The content area pushed the home page when it came on screen.
        compare(AppContext.navStack.depth, 1);
        compare(AppContext.navStack.currentTab, NavigationTab.Home);
        compare(buttons.map(b => b.iconName), ["home-2", "drop-1", "share-files-1", "tasks-1"]);
        compare(buttons[0].fillColor, AssetColors.mainColor);
        compare(buttons[0].labelColor, AssetColors.textMainColorReverse);
        compare(buttons[1].labelColor, AssetColors.textMainColor);
        tryVerify(() => pageName(view).startsWith("MacOSHomeView"));
    }

    function test_buttonsReplaceTheStackWithAFreshPage_data() {
        return [
            { tag: "devices", tab: NavigationTab.Devices, page: "MacOSDevicesView", icon: "drop-2" },
            { tag: "share", tab: NavigationTab.Share, page: "ShareView", icon: "share-files-2" },
            { tag: "tasks", tab: NavigationTab.Tasks, page: "TasksView", icon: "tasks-2" },
            { tag: "home", tab: NavigationTab.Home, page: "MacOSHomeView", icon: "home-2" }
        ];
    }

    function test_buttonsReplaceTheStackWithAFreshPage(data) {
        const view = createTemporaryObject(mainViewComponent, tc);
        const button = buttonFor(view, data.tab);
        mouseClick(button);
        compare(AppContext.navStack.depth, 1);
        compare(AppContext.navStack.currentTab, data.tab);
        verify(button.selected);
        compare(button.iconName, data.icon);
        tryVerify(() => pageName(view).startsWith(data.page), 1000, pageName(view));
        const first = view.navigation.pageItemAt(0);
        // The shown page's own button builds it again.
        mouseClick(button);
        compare(AppContext.navStack.depth, 1);
        tryVerify(() => view.navigation.pageItemAt(0) !== null && view.navigation.pageItemAt(0) !== first);
        compare(buttonsOf(view).filter(b => b.selected).length, 1);
    }

    function test_aModelsSwitchSelectsTheTasksButton() {
        const view = createTemporaryObject(mainViewComponent, tc);
        AppContext.switchTab(NavigationTab.Tasks);
        verify(buttonFor(view, NavigationTab.Tasks).selected);
        verify(!buttonFor(view, NavigationTab.Home).selected);
        // A device page is shown under "devices": its button stays selected.
        AppContext.navStack.switchTab(Qt.resolvedUrl("qrc:/Marlquin/Screens/MacOSDevicesView.qml"), NavigationTab.Devices);
        verify(buttonFor(view, NavigationTab.Devices).selected);
    }

    function test_hoverFadesOnlyOnUnselectedButtons() {
        const view = createTemporaryObject(mainViewComponent, tc);
        const home = buttonFor(view, NavigationTab.Home);
        const share = buttonFor(view, NavigationTab.Share);
        mouseMove(share, share.width / 2, share.height / 2);
        tryVerify(() => share.isHovering);
        tryCompare(share, "hoverAmount", 1);
        compare(share.fillColor, AssetColors.hoverFill);
        compare(share.iconName, "share-files-1");
        mouseMove(home, home.width / 2, home.height / 2);
        tryVerify(() => home.isHovering && !share.isHovering);
        compare(home.fillColor, AssetColors.mainColor);
        // Leaving fades out over 0.15 s, not at once.
        verify(share.hoverAmount > 0);
        tryCompare(share, "hoverAmount", 0);
        compare(share.fillColor.a, 0);
    }

    function test_headerKeepsTheNameCentred() {
        const view = createTemporaryObject(mainViewComponent, tc);
        const title = findChild(view, "headerTitle");
        compare(title.text, "Quorvane Marlquin");
        compare(title.textFormat, Text.PlainText);
        for (const width of [850, 1000, 1400]) {
            view.width = width;
            const row = title.parent;
            const centre = row.mapToItem(view, row.width / 2, row.height / 2);
            fuzzyCompare(centre.x, width / 2, 1);
            fuzzyCompare(centre.y, 15, 1);
        }
    }
}
