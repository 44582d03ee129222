import QtQuick
import Marlquin.Kit

// Draws every page of `stack` in one layer that fills the space it is given:
// the top page is shown, the ones below it are transparent and take no input
// but keep their state. Each page is created when it is pushed, so a page pushed
// again starts fresh.
Item {
    id: root

    required property SimpleNavigationStack stack

    // The page built for the stack's entry `index`, or null.
    function pageItemAt(index) {
        const holder = pages.itemAt(index);
        return holder ? holder.pageItem : null;
    }

    Repeater {
        id: pages
        model: root.stack.viewStack
        delegate: Item {
            id: page

            required property int index
            required property var view
            required property var properties
            required property string pageId
            property Item pageItem: null

            width: root.width
            height: root.height
            opacity: {
                root.stack.depth;
                root.stack.gestureOffset;
                return root.stack.opacity(index);
            }
            enabled: opacity > 0
            x: {
                root.stack.depth;
                root.stack.slideOffset;
                root.stack.boundWidth;
                return root.stack.offset(index);
            }

            Component.onCompleted: {
                const component = view && typeof view.createObject === "function" ? view : Qt.createComponent(view);
                if (component.status !== Component.Ready) {
                    console.warn("SimpleNavigation: cannot build page:", component.errorString());
                    return;
                }
                pageItem = component.createObject(page, properties || {});
                if (pageItem)
                    pageItem.anchors.fill = page;
            }
        }
    }
}
