import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "Movable"
    width: 400
    height: 300
    visible: true
    when: windowShown

    property int clicks: 0

    Component {
        id: movableComponent
        Movable {
            anchors.fill: parent
            Rectangle {
                objectName: "card"
                width: 100
                height: 50
                color: "steelblue"
                StyledButton {
                    objectName: "button"
                    text: "Go"
                    anchors.right: parent.right
                    onClicked: tc.clicks++
                }
            }
        }
    }

    function centreOf(item) {
        return item.mapToItem(null, item.width / 2, item.height / 2);
    }

    function test_startsCentredAndClampsDrags() {
        const movable = createTemporaryObject(movableComponent, tc);
        const card = movable.content;
        compare(centreOf(card).x, 200);
        compare(centreOf(card).y, 150);

        // Under ten pixels nothing moves.
        mousePress(tc, 180, 150);
        mouseMove(tc, 185, 152);
        compare(movable.mover.dragging, false);
        // Past the threshold the grab offset is taken, then the card follows
        // and stops at the right and bottom edges.
        mouseMove(tc, 200, 160);
        mouseMove(tc, 260, 200);
        mouseMove(tc, 600, 500);
        mouseRelease(tc, 600, 500);
        compare(movable.mover.dragging, false);
        compare(movable.mover.position, Qt.point(350, 275));
        tryVerify(() => Math.abs(centreOf(card).x - 350) < 0.5 && Math.abs(centreOf(card).y - 275) < 0.5);

        // And at the left and top edges.
        mousePress(tc, 350, 275);
        mouseMove(tc, 340, 265);
        mouseMove(tc, 300, 240);
        mouseMove(tc, -200, -200);
        mouseRelease(tc, -200, -200);
        compare(movable.mover.position, Qt.point(50, 25));
    }

    function test_clicksOnTheCardStillWork() {
        const movable = createTemporaryObject(movableComponent, tc);
        mouseClick(findChild(movable.content, "button"));
        compare(clicks, 1);
        verify(movable.mover.pos === undefined || movable.mover.pos === null);
    }
}
