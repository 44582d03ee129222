import QtQuick
import Marlquin.Kit
import Marlquin.Screens

// The card frame of the application's own popups (the About box, the task
// files popup): its one content item 25 inside a rounded background with a
// soft shadow. The card takes its content's size plus the padding. Content
// that reaches into the padding is drawn over it, but nothing is drawn past
// the card's edge.
PopupCard {
    id: card

    default property Item content

    backgroundColor: AssetColors.mainBgColor

    contentItem: Item {
        implicitWidth: card.content ? card.content.width : 0
        implicitHeight: card.content ? card.content.height : 0

        Item {
            id: clipper
            anchors.fill: parent
            anchors.margins: -card.padding
            clip: true
        }
    }

    onContentChanged: place()
    Component.onCompleted: place()

    function place() {
        if (!content)
            return;
        content.parent = clipper;
        content.x = Qt.binding(() => card.leftPadding);
        content.y = Qt.binding(() => card.topPadding);
    }
}
