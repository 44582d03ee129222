import QtQuick
import QtTest
import Marlquin.Kit

TestCase {
    id: tc
    name: "Controls"
    width: 400
    height: 300
    visible: true
    when: windowShown

    property var reports: []
    property int styledClicks: 0

    Column {
        spacing: 10
        Checkbox {
            id: box
            iconWidth: 20
            onCheckClicked: state => tc.reports.push(state)
        }
        Checkbox {
            id: fixedBox
            iconWidth: 20
            fixedState: true
            checked: true
            onCheckClicked: state => tc.reports.push(state)
        }
        StyledButton {
            id: styled
            text: "Send"
            vpadding: 8
            onClicked: tc.styledClicks++
        }
        RoleButton {
            id: cancel
            text: "No"
            role: ButtonRole.Cancel
        }
        RoleButton {
            id: primary
            text: "A caption wider than sixty pixels"
        }
    }

    function init() {
        reports = [];
        styledClicks = 0;
        box.checked = false;
        styled.enabled = true;
    }

    function test_checkboxFlipsThenReports() {
        mouseClick(box);
        compare(box.checked, true);
        compare(reports, [true]);
        mouseClick(box);
        compare(box.checked, false);
        compare(reports, [true, false]);
        box.checked = true;  // from outside: redrawn, not reported
        compare(reports, [true, false]);
        compare(box.contentItem.name, "checkmark.square.fill");
        verify(box.contentItem.valid);
        box.checked = false;
        compare(box.contentItem.name, "square");
    }

    function test_fixedCheckboxOnlyReports() {
        mouseClick(fixedBox);
        compare(fixedBox.checked, true);
        compare(reports, [true]);
    }

    function test_styledButtonOpacity() {
        compare(styled.opacity, 1.0);
        mousePress(styled);
        compare(styled.opacity, 0.6);
        mouseRelease(styled);
        compare(styled.opacity, 1.0);
        compare(styledClicks, 1);
        styled.enabled = false;
        compare(styled.opacity, 0.6);
        mouseClick(styled);
        compare(styledClicks, 1);
    }

    function test_styledButtonWithoutSidePaddingIsAsWideAsItsLabel() {
        compare(styled.width, styled.contentItem.implicitWidth);
        compare(styled.background.width, styled.width);
        compare(styled.height, styled.contentItem.implicitHeight + 16);
    }

    function test_roleButtons() {
        // At least 60 pixels of label plus 14 on each side.
        compare(cancel.width, 88);
        verify(primary.width > 88);
        compare(cancel.background.color, Theme.mainBgColor);
        compare(cancel.background.border.color, Theme.secondaryBorderColor);
        compare(cancel.contentItem.color, Theme.secondaryTextColor);
        compare(primary.background.border.color, Theme.mainColor);
        compare(primary.contentItem.color, Theme.textMainColorReverse);
        mousePress(cancel);
        fuzzyCompare(cancel.background.color.a, 0.7, 0.01);
        compare(cancel.background.border.color, Theme.secondaryBorderColor);
        mouseRelease(cancel);
        compare(cancel.background.color.a, 1.0);
    }
}
