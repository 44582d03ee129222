import QtQuick
import Marlquin.Kit

// An indeterminate circular progress indicator: a rotating open arc.
Item {
    id: spinner

    property color color: Theme.mainColor
    property bool running: true

    implicitWidth: 20
    implicitHeight: 20

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.lineWidth = 2.5;
            ctx.lineCap = "round";
            ctx.strokeStyle = spinner.color;
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, Math.min(width, height) / 2 - 2, 0, Math.PI * 1.5);
            ctx.stroke();
        }
        Connections {
            target: spinner
            function onColorChanged() {
                canvas.requestPaint();
            }
        }
        RotationAnimator on rotation  {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
}
