import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "Navigation"
    width: 400
    height: 300
    visible: true
    when: windowShown

    SimpleNavigationStack {
        id: nav
    }
    SimpleNavigation {
        id: navigation
        anchors.fill: parent
        stack: nav
    }

    Component {
        id: pageComponent
        Item {
            property int counter: 0
            property string label: ""
        }
    }

    function test_newPagesGetFreshState() {
        nav.push(pageComponent, 0, {
                "label": "home"
            });
        const home = navigation.pageItemAt(0);
        compare(home.label, "home");
        compare(home.width, tc.width);
        home.counter = 5;
        nav.push(pageComponent, 1);
        compare(nav.currentTab, 1);
        const second = navigation.pageItemAt(1);
        compare(second.counter, 0);
        // The page underneath keeps its state, hidden and taking no input.
        compare(navigation.pageItemAt(0), home);
        compare(home.counter, 5);
        compare(home.parent.opacity, 0);
        verify(!home.parent.enabled);
        compare(second.parent.opacity, 1);
        nav.switchTab(pageComponent, 2);
        compare(nav.depth, 1);
        compare(nav.currentTab, 2);
        const fresh = navigation.pageItemAt(0);
        verify(fresh !== home);
        compare(fresh.counter, 0);
        compare(fresh.parent.opacity, 1);
        nav.pop();
        compare(nav.depth, 0);
        compare(nav.currentTab, undefined);
    }
}
