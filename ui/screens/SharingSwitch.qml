import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Screens

// An on/off switch without a label: a rounded track, filled with the main
// colour while on, and a white knob that slides to the side it stands for.
T.Switch {
    id: control

    implicitWidth: 38
    implicitHeight: 22
    padding: 0

    FocusRing {
        shown: control.visualFocus
        controlRadius: 11
    }

    indicator: Rectangle {
        width: control.width
        height: control.height
        radius: height / 2
        color: control.checked ? AssetColors.mainColor : AssetColors.secondaryBorder
        opacity: control.down ? 0.8 : 1.0

        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "#FFFFFF"

            Behavior on x {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.InOutQuad
                }
            }
        }
    }
}
