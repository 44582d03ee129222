import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens
import ShellTest

TestCase {
    id: tc
    name: "About"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: aboutComponent
        AboutView {}
    }

    SignalSpy {
        id: dismissed
        signalName: "dismissed"
    }

    function init() {
        ShellProbe.reset();
        dismissed.clear();
    }

    function test_linesAndLinks() {
        const about = createTemporaryObject(aboutComponent, tc);
        dismissed.target = about;
        const card = findChild(about.popup.contentItem, "aboutCard");
        verify(card);
        tryVerify(() => card.visible && card.width > 0);
        compare(findChild(card, "nameLine").text, "Quorvane Marlquin v3.1.1");
        const copyright = findChild(card, "copyrightLine").text;
        verify(copyright.includes(String(new Date().getFullYear())), copyright);
        verify(!copyright.includes(","), copyright);

        mouseClick(findChild(card, "aboutIcon"));
        compare(ShellProbe.openedUrls, []);

        mouseClick(findChild(card, "copyrightLine"));
        compare(ShellProbe.openedUrls, ["https://marlquin.example/check_update.php?pid=quorvane_marlquin_win&ver=1"]);

        mouseClick(findChild(card, "siteLink"));
        compare(ShellProbe.openedUrls[1], "https://marlquin.example");
        compare(dismissed.count, 0);

        mouseClick(findChild(card, "okButton"));
        compare(dismissed.count, 1);
    }

    function test_cardIsFramed() {
        const about = createTemporaryObject(aboutComponent, tc);
        const card = findChild(about.popup.contentItem, "aboutCard");
        tryVerify(() => card.width > 0);
        compare(card.width, 350 + 50);
        compare(card.backgroundColor, AssetColors.mainBgColor);
    }
}
