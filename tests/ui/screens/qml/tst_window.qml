import QtQuick
import QtTest
import Marlquin.Models
import Marlquin.Screens
import ShellTest

TestCase {
    id: tc
    name: "Window"
    when: windowShown

    function init() {
        ShellProbe.reset();
        while (AppContext.navStack.depth > 0)
            AppContext.navStack.pop();
    }

    function test_closingStopsTheServiceAndReleasesTheDisplayOnce() {
        const component = Qt.createComponent("qrc:/Marlquin/Screens/Main.qml");
        compare(component.status, Component.Ready, component.errorString());
        const window = component.createObject(null);
        verify(window);
        // The offscreen screen offers 800 by 800: narrower than 1000 and
        // than the minimum's 850, the window takes its width.
        compare(window.screen.desktopAvailableWidth, 800);
        compare(window.width, 800);
        compare(window.height, 650);
        compare(window.minimumWidth, 800);
        compare(window.minimumHeight, 600);
        compare(window.title, "Quorvane Marlquin");
        compare(ShellProbe.serviceStarts, 1);
        compare(ShellProbe.inhibitions, 1);
        window.close();
        compare(ShellProbe.serviceStops, 1);
        compare(ShellProbe.releases, 1);
        AppContext.mainWindowDisappeared();
        compare(ShellProbe.releases, 1);
        window.destroy();
    }
}
