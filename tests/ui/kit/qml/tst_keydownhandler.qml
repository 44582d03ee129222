import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "KeyDownHandler"
    width: 300
    height: 200
    visible: true
    when: windowShown

    property var seen: []
    property int escapesAtField: 0

    TextInput {
        id: field
        width: 200
        height: 24
        Keys.onEscapePressed: tc.escapesAtField++
    }

    Component {
        id: handlerComponent
        KeyDownHandler {
            // Swallows "x" and Escape, lets everything else pass.
            handler: function (event) {
                tc.seen.push(event.keyCode === KeyDownHandler.EscapeKeyCode ? "escape" : event.text);
                return event.key === Qt.Key_X || event.keyCode === KeyDownHandler.EscapeKeyCode;
            }
        }
    }

    function init() {
        seen = [];
        escapesAtField = 0;
        field.text = "";
        field.forceActiveFocus();
    }

    function test_passesAndSwallows() {
        const handler = createTemporaryObject(handlerComponent, tc);
        verify(handler.installed);
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_X);
        keyClick(Qt.Key_B);
        keyClick(Qt.Key_Escape);
        compare(field.text, "ab");
        compare(escapesAtField, 0);
        compare(seen, ["a", "x", "b", "escape"]);
    }

    function test_modifierOnlyPressesAreNotKeyDowns() {
        createTemporaryObject(handlerComponent, tc);
        keyPress(Qt.Key_Shift);
        keyRelease(Qt.Key_Shift);
        keyPress(Qt.Key_Control);
        keyRelease(Qt.Key_Control);
        compare(seen, []);
    }

    function test_hiddenHandlerHearsNothing() {
        const handler = createTemporaryObject(handlerComponent, tc);
        handler.visible = false;
        verify(!handler.installed);
        keyClick(Qt.Key_X);
        compare(field.text, "x");
        handler.visible = true;
        keyClick(Qt.Key_X);
        compare(field.text, "x");
        compare(seen, ["x"]);
    }

    function test_showingTwiceLeavesNoStaleHandler() {
        const handler = createTemporaryObject(handlerComponent, tc);
        // Shown again without being hidden in between, and moved about.
        handler.visible = true;
        handler.parent = field;
        handler.parent = tc;
        handler.visible = false;
        handler.visible = true;
        handler.visible = true;
        handler.visible = false;
        keyClick(Qt.Key_Escape);
        compare(escapesAtField, 1);
        compare(seen, []);
        handler.visible = true;
        keyClick(Qt.Key_Escape);
        compare(escapesAtField, 1);
        compare(seen, ["escape"]);
    }

    function test_destroyedHandlerLetsKeysThrough() {
        const handler = createTemporaryObject(handlerComponent, tc);
        handler.destroy();
        wait(0);
        keyClick(Qt.Key_Escape);
        compare(escapesAtField, 1);
    }

    function test_aSwallowedKeyReachesNoOneElse() {
        createTemporaryObject(handlerComponent, tc);
        createTemporaryObject(handlerComponent, tc);
        keyClick(Qt.Key_X);
        compare(field.text, "");
        // The newest handler is asked first and swallows it.
        compare(seen, ["x"]);
    }
}
