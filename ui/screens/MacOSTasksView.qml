import QtQuick
import Marlquin.Kit
import Marlquin.Screens

// The page's place in the window until the page itself is built.
Item {
    AppText {
        anchors.centerIn: parent
        text: "Tasks"
        font: Theme.titleFont
    }
}
