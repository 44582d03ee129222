import QtQuick
import Marlquin.Kit

// Lets the user drag its one child about inside the space it is given, never
// past that space's edges. The child starts centred (or at `pos`) and is moved
// only by drags of at least 10 pixels, so clicks on its controls work as usual.
Item {
    id: root

    default property Item content
    property alias pos: mover.pos
    readonly property alias mover: mover

    z: 999

    MovableState {
        id: mover
        containerSize: Qt.size(root.width, root.height)
    }

    Item {
        id: frame
        width: root.content ? root.content.width : 0
        height: root.content ? root.content.height : 0
        x: mover.position.x - width / 2
        y: mover.position.y - height / 2
        onWidthChanged: mover.measure(Qt.size(width, height))
        onHeightChanged: mover.measure(Qt.size(width, height))

        // Only the moves of a drag animate; a resized window re-centres at once.
        Behavior on x  {
            enabled: mover.dragging
            NumberAnimation {
                duration: 500
                easing.type: Easing.OutCubic
            }
        }
        Behavior on y  {
            enabled: mover.dragging
            NumberAnimation {
                duration: 500
                easing.type: Easing.OutCubic
            }
        }

        DragHandler {
            id: drag
            target: null
            dragThreshold: 10
            readonly property point location: root.mapFromItem(null, centroid.scenePosition)
            onActiveChanged: active ? mover.dragChanged(location) : mover.dragEnded()
            onLocationChanged: if (active && mover.dragging)
                mover.dragChanged(location)
        }
    }

    onContentChanged: {
        if (content)
            content.parent = frame;
    }
}
