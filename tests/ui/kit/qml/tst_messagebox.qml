import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "MessageBox"
    width: 640
    height: 400
    visible: true
    when: windowShown

    property var log: []

    MessageBoxStack {
        id: stack
    }
    MessageBoxStackView {
        id: stackView
        anchors.fill: parent
        stack: stack
    }

    function init() {
        log = [];
        while (stack.count > 0)
            stack.pop();
    }

    function shownView() {
        tryVerify(() => stackView.boxView !== null && stackView.boxView.popup.opened);
        return stackView.boxView;
    }

    function button(view, index) {
        return findChild(view.card, "messageBoxButton" + index);
    }

    function longText(lines) {
        let text = "";
        for (let i = 0; i < lines; ++i)
            text += "Line " + i + " of a message that goes on.\n";
        return text;
    }

    function test_emptyStackDrawsNothing() {
        compare(stackView.boxView, null);
    }

    function test_flowOfTwoBoxes() {
        stack.show(MessageIcon.Error, "first box", "OK", () => log.push("first ok"), "Cancel");
        stack.show(MessageIcon.Question, "second box", "Yes", () => log.push("yes"), "No", () => log.push("no"));
        let view = shownView();
        compare(findChild(view.card, "messageText").text, "second box");
        const no = button(view, 0);
        const yes = button(view, 1);
        compare(no.text, "No");
        compare(yes.text, "Yes");
        tryVerify(() => no.mapToItem(null, 0, 0).x + no.width <= yes.mapToItem(null, 0, 0).x);
        compare(no.role, ButtonRole.Cancel);
        compare(yes.role, ButtonRole.None);
        mouseClick(yes);
        compare(log, ["yes"]);
        compare(stack.count, 1);
        view = shownView();
        compare(findChild(view.card, "messageText").text, "first box");
        // "Cancel" has no action, so only "OK" is there.
        compare(button(view, 0).text, "OK");
        compare(button(view, 1), null);
        mouseClick(button(view, 0));
        compare(log, ["yes", "first ok"]);
        compare(stack.count, 0);
        tryCompare(stackView, "boxView", null);
    }

    // Return presses the primary button; Escape the cancel button, or the
    // only button there is.
    function test_keysPressTheBoxButtons_data() {
        return [
            {tag: "two buttons, Return", secondary: true, primary: true, key: Qt.Key_Return, pressed: ["yes"]},
            {tag: "two buttons, Enter", secondary: true, primary: true, key: Qt.Key_Enter, pressed: ["yes"]},
            {tag: "two buttons, Escape", secondary: true, primary: true, key: Qt.Key_Escape, pressed: ["no"]},
            {tag: "only OK, Escape", secondary: false, primary: true, key: Qt.Key_Escape, pressed: ["yes"]},
            {tag: "only cancel, Return", secondary: true, primary: false, key: Qt.Key_Return, pressed: []},
            {tag: "only cancel, Escape", secondary: true, primary: false, key: Qt.Key_Escape, pressed: ["no"]},
            {tag: "no button, Escape", secondary: false, primary: false, key: Qt.Key_Escape, pressed: []}
        ];
    }
    function test_keysPressTheBoxButtons(data) {
        stack.show(MessageIcon.Question, "keys", "Yes", data.primary ? () => log.push("yes") : undefined, "No", data.secondary ? () => log.push("no") : undefined);
        shownView();
        keyClick(data.key);
        compare(log, data.pressed);
        compare(stack.count, data.pressed.length > 0 ? 0 : 1);
    }

    function test_textAndWidthFollowTheWindow() {
        stack.show(MessageIcon.Info, "the title is the text", "OK", () => {});
        const view = shownView();
        compare(view.cardWidth, 450);  // 0.8 × 640 is more than 450
        compare(findChild(view.card, "messageText").width, 350);
        compare(view.card.width, 500);  // 25 pixels of padding on each side
    }

    function test_eachBoxMeasuresItsOwnText() {
        stack.show(MessageIcon.Info, "short and last", "OK", () => {});
        stack.show(MessageIcon.Warning, longText(60), "OK", () => {});
        let view = shownView();
        verify(view.scrolls);
        const area = findChild(view.card, "messageTextArea");
        compare(area.height, 0.8 * tc.height - 100);

        // Closing the long box shows the short one in the same card: its height
        // must come from its own text, or the only button leaves the window.
        mouseClick(button(view, 0));
        view = shownView();
        compare(findChild(view.card, "messageText").text, "short and last");
        verify(!view.scrolls);
        verify(area.height < 40);
        const ok = button(view, 0);
        const bottom = ok.mapToItem(null, 0, ok.height).y;
        verify(bottom <= tc.height, "button bottom " + bottom);
        mouseClick(ok);
        compare(stack.count, 0);
    }

    function test_boxWithoutButtonsStaysUntilPopped() {
        stack.show(MessageIcon.Info, "no way out", "OK", undefined);
        const view = shownView();
        compare(button(view, 0), null);
        compare(view.card.width, 500);
        mouseClick(tc, 5, 5);
        compare(stack.count, 1);
        stack.pop();
        tryCompare(stackView, "boxView", null);
    }

    function test_actionsOfAGoneOwnerDoNotRun() {
        const owner = Qt.createQmlObject("import QtQml; QtObject {}", tc);
        stack.show(MessageIcon.Question, "owned", "Yes", () => log.push("ran"), "", undefined, owner);
        owner.destroy();
        wait(0);
        mouseClick(button(shownView(), 0));
        compare(stack.count, 0);
        compare(log, []);
    }
}
