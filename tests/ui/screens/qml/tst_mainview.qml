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

    function init() {
        while (AppContext.navStack.depth > 0)
            AppContext.navStack.pop();
    }

    function test_contentAreaPushesHome() {
        const view = createTemporaryObject(mainViewComponent, tc);
        verify(view);
        compare(AppContext.navStack.depth, 1);
        compare(AppContext.navStack.currentTab, NavigationTab.Home);
        tryVerify(() => view.navigation.pageItemAt(0) !== null);
    }
}
