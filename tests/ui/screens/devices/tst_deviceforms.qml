import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import ShellTest

TestCase {
    id: tc
    name: "DeviceForms"
    width: 800
    height: 600
    visible: true
    when: windowShown

    // The window's message boxes, over the forms.
    MessageBoxStackView {
        id: boxes
        anchors.fill: parent
        z: 1
        stack: AppContext.msgboxStack
    }

    property var confirmations: []
    property int dismissals: 0
    property int saves: 0

    Component {
        id: addDeviceComponent
        AddDeviceView {
            onConfirmed: (ip, port, pwd) => tc.confirmations.push({ip: ip, port: port, pwd: pwd})
            onDismissed: tc.dismissals++
        }
    }
    Component {
        id: pwdComponent
        PwdInputView {
            onConfirmed: password => tc.confirmations.push({pwd: password})
            onDismissed: tc.dismissals++
        }
    }
    Component {
        id: settingsComponent
        ServerSettingView {
            onSaved: tc.saves++
            onDismissed: tc.dismissals++
        }
    }

    function init() {
        confirmations = [];
        dismissals = 0;
        saves = 0;
        ShellProbe.reset();
        DevicesProbe.setMe("Desk", 20168, "");
        while (AppContext.msgboxStack.count > 0)
            AppContext.msgboxStack.pop();
    }

    function open(component, properties) {
        const form = createTemporaryObject(component, tc, properties || {});
        tryCompare(form.popup, "opened", true);
        // The rows are laid out with the first frame.
        waitForRendering(form.card);
        return form;
    }

    function part(form, name) {
        const item = findChild(form.card, name);
        verify(item, name);
        return item;
    }

    function typeInto(field, text) {
        mouseClick(field);
        tryVerify(() => field.activeFocus);
        field.selectAll();
        keyClick(Qt.Key_Delete);
        for (const character of text)
            keyClick(character);
    }

    function test_addDeviceOkFollowsTheAddress_data() {
        return [
            {tag: "address", text: "192.168.1.20", enabled: true},
            {tag: "values unchecked", text: "999.999.999.999", enabled: true},
            {tag: "three groups", text: "192.168.1", enabled: false},
            {tag: "trailing space", text: "192.168.1.20 ", enabled: false},
            {tag: "empty", text: "", enabled: false}
        ];
    }
    function test_addDeviceOkFollowsTheAddress(data) {
        const form = open(addDeviceComponent);
        const ok = part(form, "okButton");
        verify(!ok.enabled);
        typeInto(part(form, "ipField"), data.text);
        compare(form.ipText, data.text);
        compare(ok.enabled, data.enabled);
    }

    function test_addDevicePassesWhatWasTyped_data() {
        return [
            {tag: "untouched port", port: null, expected: 20168},
            {tag: "empty", port: "", expected: 0},
            {tag: "letters", port: "abc", expected: 0},
            {tag: "plus", port: "+80", expected: 80},
            {tag: "minus", port: "-1", expected: -1},
            {tag: "leading zeros", port: "0080", expected: 80},
            // Beyond what a JS number holds exactly: still far outside any port.
            {tag: "largest 64-bit", port: "9223372036854775807", expected: 9007199254740991},
            {tag: "smallest 64-bit", port: "-9223372036854775808", expected: -9007199254740991},
            {tag: "beyond 64 bits", port: "9223372036854775808", expected: 0}
        ];
    }
    function test_addDevicePassesWhatWasTyped(data) {
        const form = open(addDeviceComponent);
        compare(part(form, "portField").text, "20168");
        typeInto(part(form, "ipField"), "10.0.0.2");
        if (data.port !== null)
            typeInto(part(form, "portField"), data.port);
        typeInto(part(form, "pwdField"), " pass word ");
        mouseClick(part(form, "okButton"));
        compare(confirmations.length, 1);
        compare(confirmations[0].ip, "10.0.0.2");
        compare(confirmations[0].port, data.expected);
        compare(confirmations[0].pwd, " pass word ");
        // The form stays until its host hides it; a second OK runs again.
        verify(form.popup.opened);
        mouseClick(part(form, "okButton"));
        compare(confirmations.length, 2);
        compare(dismissals, 0);
    }

    function test_closeAndEscapeOnlyAskToHide_data() {
        return [
            {tag: "add device, Close", component: addDeviceComponent, escape: false, props: {ipText: "10.0.0.2"}},
            {tag: "add device, Escape", component: addDeviceComponent, escape: true, props: {ipText: "10.0.0.2"}},
            {tag: "password, Close", component: pwdComponent, escape: false, props: {password: "pw"}},
            {tag: "password, Escape", component: pwdComponent, escape: true, props: {password: "pw"}},
            {tag: "settings, Close", component: settingsComponent, escape: false, props: {nameText: "Changed", portText: "20999"}},
            {tag: "settings, Escape", component: settingsComponent, escape: true, props: {nameText: "Changed", portText: "20999"}}
        ];
    }
    function test_closeAndEscapeOnlyAskToHide(data) {
        const form = open(data.component, data.props);
        if (data.escape)
            keyClick(Qt.Key_Escape);
        else
            mouseClick(part(form, "closeButton"));
        compare(dismissals, 1);
        compare(confirmations.length, 0);
        compare(saves, 0);
        compare(DevicesProbe.me().name, "Desk");
        compare(ShellProbe.serviceStops, 0);
    }

    function test_passwordPromptTakesAnEmptyPassword() {
        const form = open(pwdComponent);
        compare(form.title, "Incorrect connection password.");
        compare(form.card.height, 180 + 50);
        const ok = part(form, "okButton");
        verify(ok.enabled);
        mouseClick(ok);
        compare(confirmations.length, 1);
        compare(confirmations[0].pwd, "");
        typeInto(part(form, "passwordField"), "s3cret");
        mouseClick(ok);
        compare(confirmations[1].pwd, "s3cret");
    }

    function test_settingsOkFollowsThePort_data() {
        return [
            {tag: "highest port", text: "65535", enabled: true},
            {tag: "one too many", text: "65536", enabled: false},
            {tag: "trailing space", text: "80 ", enabled: false},
            {tag: "plus", text: "+80", enabled: false},
            {tag: "minus", text: "-1", enabled: false},
            {tag: "empty", text: "", enabled: true},
            {tag: "beyond 64 bits", text: "99999999999999999999", enabled: true}
        ];
    }
    function test_settingsOkFollowsThePort(data) {
        const form = open(settingsComponent, {nameText: "Desk", portText: "20168"});
        const ok = part(form, "okButton");
        verify(ok.enabled);
        typeInto(part(form, "portField"), data.text);
        compare(ok.enabled, data.enabled);
    }

    function test_settingsSaveAndRestartOnANewPort_data() {
        return [
            {tag: "new port", name: "Studio", port: "20300", pwd: "pw", savedName: "Studio", savedPort: 20300, restarts: 1},
            {tag: "same port", name: "Desk", port: "20168", pwd: "", savedName: "Desk", savedPort: 20168, restarts: 0},
            {tag: "empty port falls back to 0", name: "Desk", port: "", pwd: "", savedName: "Desk", savedPort: 20168, restarts: 1},
            {tag: "huge port falls back to 0", name: "Desk", port: "99999999999999999999", pwd: "", savedName: "Desk", savedPort: 20168, restarts: 1}
        ];
    }
    function test_settingsSaveAndRestartOnANewPort(data) {
        const form = open(settingsComponent, {nameText: "Desk", portText: "20168", passwordText: ""});
        typeInto(part(form, "nameField"), data.name);
        typeInto(part(form, "portField"), data.port);
        typeInto(part(form, "passwordField"), data.pwd);
        mouseClick(part(form, "okButton"));
        compare(saves, 1);
        compare(dismissals, 1);
        const me = DevicesProbe.me();
        compare(me.name, data.savedName);
        compare(me.port, data.savedPort);
        compare(me.pwd, data.pwd);
        // The restart comes on the main loop's next turn, after the save.
        tryCompare(ShellProbe, "serviceStops", data.restarts);
        tryCompare(ShellProbe, "serviceStarts", data.restarts);
        wait(50);
        compare(ShellProbe.serviceStops, data.restarts);
    }

    // Every password shows dots until its eye is pressed and again after the
    // second press; no name a screen reader reads out holds it.
    function test_passwordsAreHiddenUntilRevealed_data() {
        return [
            {tag: "add device", component: addDeviceComponent, field: "pwdField", props: {pwdText: "s3cret"}},
            {tag: "password prompt", component: pwdComponent, field: "passwordField", props: {password: "s3cret"}},
            {tag: "settings, filled from the record", component: settingsComponent, field: "passwordField", props: {nameText: "Desk", portText: "20168", passwordText: "s3cret"}}
        ];
    }
    function test_passwordsAreHiddenUntilRevealed(data) {
        const form = open(data.component, data.props);
        const field = part(form, data.field);
        const reveal = findChild(field, "revealButton");
        verify(reveal.visible);
        compare(field.text, "s3cret");
        compare(field.echoMode, TextInput.Password);
        verify(!field.displayText.includes("s3cret"));
        mouseClick(reveal);
        compare(field.echoMode, TextInput.Normal);
        compare(field.displayText, "s3cret");
        mouseClick(reveal);
        compare(field.echoMode, TextInput.Password);
        // Typing while hidden still types.
        typeInto(field, "new");
        compare(field.text, "new");
        compare(field.echoMode, TextInput.Password);
        for (const item of [field, reveal])
            verify(!String(item.Accessible.name).includes("s3cret") && !String(item.Accessible.name).includes("new"), item.Accessible.name);
        compare(field.Accessible.name, "Password");
    }

    // Return and Enter press OK, from a field or from nowhere in particular,
    // and only while OK takes a click.
    function test_enterConfirmsTheForm_data() {
        return [
            {tag: "add device", component: addDeviceComponent, field: "ipField", props: {ipText: "10.0.0.2"}, confirmed: 1, saved: 0},
            {tag: "add device, OK disabled", component: addDeviceComponent, field: "ipField", props: {ipText: "10.0.0"}, confirmed: 0, saved: 0},
            {tag: "password prompt", component: pwdComponent, field: "passwordField", props: {}, confirmed: 1, saved: 0},
            {tag: "settings", component: settingsComponent, field: "nameField", props: {nameText: "Desk", portText: "20168"}, confirmed: 0, saved: 1},
            {tag: "settings, OK disabled", component: settingsComponent, field: "nameField", props: {nameText: "Desk", portText: "70000"}, confirmed: 0, saved: 0}
        ];
    }
    function test_enterConfirmsTheForm(data) {
        for (const key of [Qt.Key_Return, Qt.Key_Enter]) {
            init();
            const form = open(data.component, data.props);
            const field = part(form, data.field);
            mouseClick(field);
            tryVerify(() => field.activeFocus);
            keyClick(key);
            compare(confirmations.length, data.confirmed);
            compare(saves, data.saved);
            compare(dismissals, data.saved);
            form.destroy();
            wait(0);
        }
    }

    // A box over a form takes the keys: Escape closes the box and leaves the
    // form; Return presses the box's button, not the form's OK.
    function test_keysGoToTheBoxOverTheForm() {
        const form = open(addDeviceComponent, {ipText: "10.0.0.2"});
        let presses = 0;
        AppContext.msgboxStack.show(MessageIcon.Warning, "Incorrect connection password.", "OK", () => presses++);
        tryVerify(() => boxes.boxView !== null && boxes.boxView.popup.opened);
        keyClick(Qt.Key_Escape);
        compare(AppContext.msgboxStack.count, 0);
        compare(presses, 1);
        compare(dismissals, 0);
        verify(form.popup.opened);

        AppContext.msgboxStack.show(MessageIcon.Warning, "Incorrect connection password.", "OK", () => presses++);
        tryVerify(() => boxes.boxView !== null && boxes.boxView.popup.opened);
        keyClick(Qt.Key_Return);
        compare(presses, 2);
        compare(confirmations.length, 0);
        tryCompare(boxes, "boxView", null);

        // The form has the keys again.
        keyClick(Qt.Key_Return);
        compare(confirmations.length, 1);
        keyClick(Qt.Key_Escape);
        compare(dismissals, 1);
    }

    // Tab visits every field and button of the form, shows a ring on the one
    // it reached and never leaves the form.
    function test_tabGoesRoundTheForm() {
        const form = open(addDeviceComponent, {ipText: "10.0.0.2", pwdText: "pw"});
        const wanted = ["ipField", "portField", "pwdField", "revealButton", "closeButton", "okButton"];
        const seen = [];
        for (let i = 0; i < 2 * wanted.length; ++i) {
            keyClick(Qt.Key_Tab);
            const focused = tc.Window.activeFocusItem;
            verify(isInside(focused, form.card), "Tab left the form for " + focused);
            if (!seen.includes(focused.objectName))
                seen.push(focused.objectName);
            const ring = findChild(focused.background || focused, "focusRing") || findChild(focused, "focusRing");
            verify(ring && ring.visible, "no ring on " + focused.objectName);
        }
        for (const name of wanted)
            verify(seen.includes(name), name + " not reached; reached " + seen);
        // Backwards too.
        for (let i = 0; i < wanted.length; ++i) {
            keyClick(Qt.Key_Backtab);
            verify(isInside(tc.Window.activeFocusItem, form.card));
        }
    }

    function isInside(item, ancestor) {
        for (let i = item; i; i = i.parent) {
            if (i === ancestor)
                return true;
        }
        return false;
    }

    function test_formFieldLook() {
        const form = open(addDeviceComponent);
        const field = part(form, "ipField");
        compare(field.height, 25);
        compare(field.topPadding, 5);
        compare(field.leftPadding, 10);
        compare(field.background.border.width, 1);
        compare(field.background.border.color, AssetColors.textGrayColor);
        compare(field.background.color, AssetColors.mainBgColor);
        compare(field.echoMode, TextInput.Normal);
    }
}
