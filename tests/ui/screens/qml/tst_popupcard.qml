import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Screens

TestCase {
    id: tc
    name: "PopupCard"
    width: 600
    height: 700
    visible: true
    when: windowShown

    Component {
        id: cardComponent
        PopupCardContainer {
            x: 60
            y: 60
            Item {
                width: 400
                height: 500
                // Reaches 20 into the padding and 40 past the card's edge.
                Rectangle {
                    x: -20
                    y: -20
                    width: 10
                    height: 10
                    color: "#FF0000"
                }
                Rectangle {
                    x: 400
                    y: 100
                    width: 80
                    height: 10
                    color: "#00FF00"
                }
            }
        }
    }

    function test_cardAddsThePaddingAndCutsAtItsEdge() {
        const card = createTemporaryObject(cardComponent, tc);
        compare(card.width, 450);
        compare(card.height, 550);
        waitForRendering(card);
        const image = grabImage(tc);
        // Drawn over the padding...
        compare(image.pixel(60 + 25 - 20 + 5, 60 + 25 - 20 + 5), Qt.color("#FF0000"));
        // ...and up to the card's edge, but not past it.
        compare(image.pixel(60 + 449, 60 + 25 + 105), Qt.color("#00FF00"));
        verify(image.pixel(60 + 452, 60 + 25 + 105) !== Qt.color("#00FF00"));
    }
}
