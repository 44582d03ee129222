import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "PopupLayer"
    width: 600
    height: 400
    visible: true
    when: windowShown

    property int clicksUnder: 0

    MouseArea {
        anchors.fill: parent
        onClicked: tc.clicksUnder++
    }
    TextInput {
        id: fieldUnder
        x: 300
        y: 300
        width: 100
        height: 20
        activeFocusOnTab: true
    }

    Component {
        id: layerComponent
        PopupLayer {
            Rectangle {
                objectName: "card"
                width: 200
                height: 100
                color: "white"
                Column {
                    TextInput {
                        objectName: "first"
                        width: 100
                        height: 20
                        focus: true
                        activeFocusOnTab: true
                    }
                    TextInput {
                        objectName: "second"
                        width: 100
                        height: 20
                        activeFocusOnTab: true
                    }
                }
            }
        }
    }

    function isInside(item, ancestor) {
        for (let i = item; i; i = i.parent) {
            if (i === ancestor)
                return true;
        }
        return false;
    }

    function init() {
        clicksUnder = 0;
    }

    function test_cardIsCentredAndTheLayerCoversTheWindow() {
        const layer = createTemporaryObject(layerComponent, tc);
        tryCompare(layer.popup, "opened", true);
        compare(layer.areaWidth, tc.width);
        compare(layer.areaHeight, tc.height);
        const topLeft = layer.card.mapToItem(null, 0, 0);
        compare(topLeft.x, (tc.width - 200) / 2);
        compare(topLeft.y, (tc.height - 100) / 2);
    }

    function test_clicksOutsideTheCardReachNothing() {
        mouseClick(tc, 10, 10);
        compare(clicksUnder, 1);  // the window takes clicks while no layer is shown
        const layer = createTemporaryObject(layerComponent, tc);
        tryCompare(layer.popup, "opened", true);
        mouseClick(tc, 10, 10);
        mouseClick(tc, tc.width - 5, tc.height - 5);
        compare(clicksUnder, 1);
        verify(layer.popup.opened);  // a click outside never closes it
        // Gone with its owner, the layer takes no more clicks.
        layer.destroy();
        wait(0);
        mouseClick(tc, 10, 10);
        compare(clicksUnder, 2);
    }

    function test_tabStaysOnTheCard() {
        fieldUnder.forceActiveFocus();
        const layer = createTemporaryObject(layerComponent, tc);
        tryCompare(layer.popup, "opened", true);
        tryVerify(() => isInside(tc.Window.activeFocusItem, layer.card));
        for (let i = 0; i < 5; ++i) {
            keyClick(Qt.Key_Tab);
            verify(isInside(tc.Window.activeFocusItem, layer.card), "Tab left the card for " + tc.Window.activeFocusItem);
        }
        keyClick(Qt.Key_Space);
        keyClick(Qt.Key_A);
        compare(fieldUnder.text, "");
    }

    // Keys go to the layer shown last; once it is gone, to the one under it.
    function test_keysReachTheTopLayerOnly() {
        const log = [];
        const lower = createTemporaryObject(layerComponent, tc);
        lower.escapePressed.connect(() => log.push("lower escape"));
        lower.enterPressed.connect(() => log.push("lower enter"));
        tryCompare(lower.popup, "opened", true);
        const upper = createTemporaryObject(layerComponent, tc);
        upper.escapePressed.connect(() => log.push("upper escape"));
        upper.enterPressed.connect(() => log.push("upper enter"));
        tryCompare(upper.popup, "opened", true);
        tryVerify(() => isInside(tc.Window.activeFocusItem, upper.card));
        keyClick(Qt.Key_Escape);
        keyClick(Qt.Key_Return);
        keyClick(Qt.Key_Enter);
        compare(log, ["upper escape", "upper enter", "upper enter"]);
        upper.destroy();
        tryVerify(() => isInside(tc.Window.activeFocusItem, lower.card), 1000, "focus on " + tc.Window.activeFocusItem);
        keyClick(Qt.Key_Escape);
        compare(log, ["upper escape", "upper enter", "upper enter", "lower escape"]);
    }

    function test_layerIsNotDimmed() {
        const layer = createTemporaryObject(layerComponent, tc);
        tryCompare(layer.popup, "opened", true);
        verify(!layer.popup.dim);
        verify(layer.popup.background.color.a < 0.001);
        verify(layer.popup.background.color.a >= 0);
    }
}
