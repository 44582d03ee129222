import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "HoverTooltip"
    width: 300
    height: 200
    visible: true
    when: windowShown

    Rectangle {
        id: tile
        x: 50
        y: 40
        width: 80
        height: 30
        color: "lightgrey"

        HoverTooltip {
            id: tip
            text: "Living-room PC <b>not bold</b>"
        }
    }

    function test_showsWhileThePointerRests() {
        mouseMove(tc, 250, 180);
        verify(!tip.popover.visible);
        mouseMove(tile, 40, 15);
        tryCompare(tip.popover, "opened", true);
        compare(tip.popover.contentItem.text, "Living-room PC <b>not bold</b>");
        compare(tip.popover.contentItem.textFormat, Text.PlainText);
        // Under the view, with the arrow at its top edge.
        verify(tip.popover.contentItem.mapToItem(tile, 0, 0).y > tile.height);
        mouseMove(tc, 250, 180);
        tryCompare(tip.popover, "visible", false);
    }
}
