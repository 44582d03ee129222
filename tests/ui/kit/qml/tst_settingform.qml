import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "SettingForm"
    width: 640
    height: 480
    visible: true
    when: windowShown

    property int closes: 0
    property int oks: 0
    property bool okFlag: false
    property bool busyFlag: false

    Component {
        id: formComponent
        SettingForm {
            formSize: Qt.size(360, 220)
            title: "Add a device"
            btnOk: "Connect"
            btnClose: "Close"
            okEnable: tc.okFlag
            busy: tc.busyFlag
            items: [
                SettingFormItem {
                    text: "IP address"
                    view: Component {
                        TextInput {
                            objectName: "ipField"
                            width: 150
                            height: 24
                            focus: true
                        }
                    }
                },
                SettingFormItem {
                    text: "A caption much longer than its column is wide"
                    view: Component {
                        Rectangle {
                            objectName: "tall"
                            width: 40
                            height: 60
                        }
                    }
                }
            ]
            onClose: tc.closes++
            onOk: tc.oks++
        }
    }

    Component {
        id: emptyFormComponent
        SettingForm {
            formSize: Qt.size(300, 160)
            title: "Nothing to set"
        }
    }

    function init() {
        closes = 0;
        oks = 0;
        okFlag = false;
        busyFlag = false;
    }

    function openForm(component) {
        const form = createTemporaryObject(component || formComponent, tc);
        tryCompare(form.popup, "opened", true);
        return form;
    }

    function test_escapeClosesEvenWhileOkIsDisabled() {
        const form = openForm();
        keyClick(Qt.Key_A);
        compare(closes, 0);
        keyClick(Qt.Key_Escape);
        compare(closes, 1);
        keyClick(Qt.Key_Return);
        keyClick(Qt.Key_Enter);
        compare(oks, 0);
        verify(form.popup.opened);  // the form never hides itself
    }

    function test_okFollowsTheFlag() {
        const form = openForm();
        const ok = findChild(form.card, "okButton");
        compare(ok.text, "Connect");
        compare(ok.opacity, 0.6);
        mouseClick(ok);
        compare(oks, 0);
        okFlag = true;
        compare(ok.opacity, 1.0);
        mouseClick(ok);
        compare(oks, 1);
        mouseClick(findChild(form.card, "closeButton"));
        compare(closes, 1);
    }

    // While its creator works on an OK, the rows are covered by a spinner and
    // OK waits; Close and Escape still work.
    function test_busyHoldsOkUntilTheWorkEnds() {
        okFlag = true;
        const form = openForm();
        const ok = findChild(form.card, "okButton");
        const busy = findChild(form.card, "formBusy");
        verify(!busy.loading);
        busyFlag = true;
        verify(busy.loading);
        compare(busy.text, "Loading...");
        verify(findChild(busy, "loadingShield").visible);
        compare(ok.opacity, 0.6);
        mouseClick(ok);
        keyClick(Qt.Key_Return);
        compare(oks, 0);
        busyFlag = false;
        verify(!busy.loading);
        mouseClick(ok);
        compare(oks, 1);
        busyFlag = true;
        mouseClick(findChild(form.card, "closeButton"));
        compare(closes, 1);
    }

    function test_keysReachTheFieldsOfTheForm() {
        const form = openForm();
        const field = findChild(form.card, "ipField");
        mouseClick(field);
        tryVerify(() => field.activeFocus);
        keyClick(Qt.Key_1);
        keyClick(Qt.Key_Period);
        keyClick(Qt.Key_2);
        compare(field.text, "1.2");
        keyClick(Qt.Key_Escape);
        compare(closes, 1);
    }

    function test_layout() {
        const form = openForm();
        compare(form.card.width, 360 + 50);
        compare(form.card.height, 220 + 50);
        const tall = findChild(form.card, "tall");
        compare(tall.height, 60);
        // Buttons sit at the bottom right, Close left of OK.
        const close = findChild(form.card, "closeButton");
        const ok = findChild(form.card, "okButton");
        compare(close.width, 90);
        verify(close.mapToItem(null, 0, 0).x < ok.mapToItem(null, 0, 0).x);
        fuzzyCompare(ok.mapToItem(form.card, ok.width, 0).x, 360 + 25, 0.5);
    }

    function test_emptyFormStillHasItsButtons() {
        const form = openForm(emptyFormComponent);
        verify(findChild(form.card, "okButton").visible);
        verify(findChild(form.card, "closeButton").visible);
        compare(findChild(form.card, "rowsArea").contentHeight, 0);
    }
}
