import QtQuick
import Marlquin.Kit
import QtQuick.Templates as T

// Draws the toast of `controller` at the bottom centre of the window, above every
// other layer, while it holds a message: white text of at most four lines on a
// dark capsule. It slides in from and out to the bottom while fading.
Item {
    id: root

    required property ToastController controller
    property string shownMessage: ""
    readonly property alias popup: popup

    Connections {
        target: root.controller
        function onStateChanged() {
            // The text stays during the exit animation.
            if (root.controller.shown)
                root.shownMessage = root.controller.message;
        }
    }

    T.Popup {
        id: popup
        parent: T.Overlay.overlay
        z: 1000
        visible: root.controller.shown
        modal: false
        focus: false
        closePolicy: T.Popup.NoAutoClose
        padding: 0
        x: parent ? (parent.width - width) / 2 : 0
        y: shownY
        readonly property real shownY: parent ? parent.height - height - 40 : 0
        readonly property real hiddenY: parent ? parent.height : 0
        background: null
        // Templates popups take no size from their content by themselves.
        implicitWidth: contentItem.implicitWidth
        implicitHeight: contentItem.implicitHeight

        enter: Transition {
            ParallelAnimation {
                NumberAnimation {
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 400
                    easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    property: "y"
                    from: popup.hiddenY
                    to: popup.shownY
                    duration: 400
                    easing.type: Easing.OutCubic
                }
            }
        }
        exit: Transition {
            ParallelAnimation {
                NumberAnimation {
                    property: "opacity"
                    to: 0
                    duration: 400
                    easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    property: "y"
                    to: popup.hiddenY
                    duration: 400
                    easing.type: Easing.OutCubic
                }
            }
        }

        contentItem: Item {
            readonly property real maxTextWidth: Math.max(0, (popup.parent ? popup.parent.width : 0) - 40 - 40)
            implicitWidth: label.width + 40
            implicitHeight: label.height + 24

            Repeater {
                // the capsule's soft shadow, 5 pixels down
                model: 3
                Rectangle {
                    required property int index
                    anchors.fill: parent
                    anchors.margins: -2 * (index + 1)
                    anchors.topMargin: 5 - 2 * (index + 1)
                    anchors.bottomMargin: -5 - 2 * (index + 1)
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.06)
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.7)
            }
            Text {
                id: label
                objectName: "toastText"
                x: 20
                y: 12
                width: Math.min(implicitWidth, parent.maxTextWidth)
                text: root.shownMessage
                textFormat: Text.PlainText
                font: Theme.toastFont
                color: "#FFFFFF"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
        }
    }
}
