import QtQuick
import Marlquin.Kit
import QtQuick.Templates as T

// One message box: a card of width min(0.8 × window width, 450) with the icon
// on the left, the text beside it and the buttons at the bottom right. The text
// is laid out at the card width less 100; when it is taller than 0.8 × window
// height − 100 it scrolls. The height follows the text shown, so every box gets
// its own measure. Return and Enter press the primary button; Escape the
// cancel button, or the only button there is.
PopupLayer {
    id: view

    property string title  // kept with the view, never drawn
    required property string message
    required property int icon
    required property MessageBoxButtonModel buttons

    readonly property real cardWidth: Math.min(0.8 * areaWidth, 450)
    readonly property real textLimit: 0.8 * areaHeight - 100
    readonly property real textHeight: messageText.contentHeight
    readonly property bool scrolls: textHeight > textLimit

    onEnterPressed: buttons.press(buttons.defaultRow())
    onEscapePressed: buttons.press(buttons.escapeRow())

    PopupCard {
        backgroundColor: Theme.mainBgColor
        contentItem: Item {
            implicitWidth: view.cardWidth
            implicitHeight: column.implicitHeight

            Column {
                id: column
                width: parent.width
                spacing: 20

                Row {
                    spacing: 0

                    MessageIconView {
                        kind: view.icon
                    }
                    Item {
                        width: 20
                        height: 1
                    }
                    Flickable {
                        id: textArea
                        objectName: "messageTextArea"
                        width: view.cardWidth - 100
                        height: view.scrolls ? Math.max(0, view.textLimit) : view.textHeight
                        contentWidth: width
                        contentHeight: messageText.contentHeight
                        interactive: view.scrolls
                        clip: view.scrolls
                        boundsBehavior: Flickable.StopAtBounds

                        Text {
                            id: messageText
                            objectName: "messageText"
                            width: textArea.width
                            text: view.message
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.bodyFont
                            color: Theme.textMainColor
                        }

                        T.ScrollBar.vertical: ScrollIndicatorBar {
                            shown: view.scrolls
                        }
                    }
                }

                Row {
                    objectName: "buttonRow"
                    anchors.right: parent.right
                    spacing: 8

                    Repeater {
                        model: view.buttons
                        delegate: RoleButton {
                            required property int index
                            required property string title
                            required property int buttonRole
                            objectName: "messageBoxButton" + index
                            text: title
                            role: buttonRole
                            onClicked: view.buttons.press(index)
                        }
                    }
                }
            }
        }
    }
}
