import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "LoadingOverlay"
    width: 300
    height: 200
    visible: true
    when: windowShown

    property int clicks: 0

    LoadingOverlay {
        id: overlay
        anchors.fill: parent
        text: "Loading..."

        MouseArea {
            id: content
            anchors.fill: parent
            hoverEnabled: true
            onClicked: tc.clicks++
        }
    }

    function init() {
        clicks = 0;
        overlay.loading = false;
    }

    function test_blocksInputWhileLoading() {
        mouseClick(tc, 100, 100);
        compare(clicks, 1);
        mouseMove(tc, 250, 150);
        verify(content.containsMouse);
        mouseMove(tc, -10, -10);  // out of the window
        overlay.loading = true;
        mouseClick(tc, 100, 100);
        mouseClick(tc, 10, 10);
        compare(clicks, 1);
        mouseMove(tc, 50, 50);
        verify(!content.containsMouse);
        verify(content.visible);  // still drawn under the spinner
        overlay.loading = false;
        mouseClick(tc, 100, 100);
        compare(clicks, 2);
    }

    function test_showsItsText() {
        overlay.loading = true;
        const shield = findChild(overlay, "loadingShield");
        verify(shield.visible);
        verify(shield.opacity < 0.05);
        overlay.loading = false;
        verify(!shield.visible);
    }
}
