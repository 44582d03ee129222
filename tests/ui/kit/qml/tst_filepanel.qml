import QtQuick
import QtTest
import Marlquin.Kit
import KitTest

TestCase {
    id: tc
    name: "FilePanel"
    width: 800
    height: 600
    visible: true
    when: windowShown

    property var answers: []

    Component {
        id: panelComponent
        FilePanel {
            title: "Pick"
            onAccepted: urls => tc.answers.push(urls.map(String))
            onRejected: tc.answers.push("cancelled")
        }
    }

    function init() {
        answers = [];
    }

    function url(path) {
        return String(PanelFolders.root) + "/" + path;
    }

    function open(folderMode, start) {
        const panel = createTemporaryObject(panelComponent, tc, {selectFolder: folderMode, folder: url(start)});
        tryCompare(panel.popup, "opened", true);
        tryVerify(() => panel.ready && panel.list.count === panel.folderModel.count);
        return panel;
    }

    function entry(panel, name) {
        for (let i = 0; i < panel.list.count; ++i) {
            panel.list.positionViewAtIndex(i, ListView.Contain);
            const item = panel.list.itemAtIndex(i);
            if (item && item.fileName === name)
                return item;
        }
        return null;
    }

    function names(panel) {
        const result = [];
        for (let i = 0; i < panel.folderModel.count; ++i)
            result.push(panel.folderModel.get(i, "fileName"));
        return result;
    }

    function part(panel, name) {
        const item = findChild(panel.card, name);
        verify(item, name);
        return item;
    }

    // The folder shown is the answer as it is: no subfolder is taken for it,
    // and one without subfolders takes a single click.
    function test_choosesTheFolderShown_data() {
        return [
            {tag: "with subfolders", start: "Downloads"},
            {tag: "empty", start: "Empty"}
        ];
    }
    function test_choosesTheFolderShown(data) {
        const panel = open(true, data.start);
        const choose = part(panel, "acceptButton");
        verify(choose.enabled);
        compare(part(panel, "choiceText").text, "Folder: " + panel.localPath(url(data.start)));
        mouseClick(choose);
        compare(answers, [[url(data.start)]]);
    }

    // Only folders are listed; one clicked on purpose is chosen instead,
    // until a second click unpicks it.
    function test_aSubfolderPickedOnPurpose() {
        const panel = open(true, "Downloads");
        compare(names(panel), ["Music", "Photos"]);
        mouseClick(entry(panel, "Photos"));
        compare(part(panel, "choiceText").text, "Folder: " + panel.localPath(url("Downloads/Photos")));
        mouseClick(entry(panel, "Photos"));
        compare(panel.picked, []);
        mouseClick(entry(panel, "Music"));
        mouseClick(part(panel, "acceptButton"));
        compare(answers, [[url("Downloads/Music")]]);
    }

    // A double click goes into a folder, "Up" back out; going anywhere drops
    // what was picked.
    function test_goingInAndUp() {
        const panel = open(true, "Downloads");
        mouseClick(entry(panel, "Music"));
        mouseDoubleClickSequence(entry(panel, "Photos"));
        tryCompare(panel, "folder", url("Downloads/Photos"));
        compare(panel.picked, []);
        tryVerify(() => names(panel).length === 0 && panel.ready);
        verify(part(panel, "emptyNote").visible);
        mouseClick(part(panel, "upButton"));
        tryCompare(panel, "folder", url("Downloads"));
        keyClick(Qt.Key_Return);
        compare(answers, [[url("Downloads")]]);
    }

    // Files mode lists files after folders, hidden ones left out; several
    // can be picked with Ctrl and Shift, and Open hands them all over.
    function test_severalFiles() {
        const panel = open(false, "Downloads");
        compare(names(panel), ["Music", "Photos", "a.txt", "b.txt", "c.txt"]);
        const open_ = part(panel, "acceptButton");
        verify(!open_.enabled);
        mouseClick(entry(panel, "Music"));
        compare(panel.picked, []);
        mouseClick(entry(panel, "a.txt"));
        mouseClick(entry(panel, "c.txt"), undefined, undefined, Qt.LeftButton, Qt.ControlModifier);
        compare(part(panel, "choiceText").text, "2 files picked");
        mouseClick(open_);
        compare(answers, [[url("Downloads/a.txt"), url("Downloads/c.txt")]]);

        mouseClick(entry(panel, "c.txt"));
        mouseClick(entry(panel, "a.txt"), undefined, undefined, Qt.LeftButton, Qt.ShiftModifier);
        compare(panel.picked, [url("Downloads/a.txt"), url("Downloads/b.txt"), url("Downloads/c.txt")]);
        mouseClick(entry(panel, "b.txt"), undefined, undefined, Qt.LeftButton, Qt.ControlModifier);
        compare(panel.picked, [url("Downloads/a.txt"), url("Downloads/c.txt")]);
    }

    function test_keys() {
        const panel = open(true, "Downloads");
        // The arrows pick; Return chooses.
        keyClick(Qt.Key_Down);
        compare(panel.picked, [url("Downloads/Music")]);
        keyClick(Qt.Key_Down);
        compare(panel.picked, [url("Downloads/Photos")]);
        keyClick(Qt.Key_Return);
        compare(answers, [[url("Downloads/Photos")]]);
        // Right goes in, Left back out, Escape cancels.
        keyClick(Qt.Key_Right);
        tryCompare(panel, "folder", url("Downloads/Photos"));
        keyClick(Qt.Key_Left);
        tryCompare(panel, "folder", url("Downloads"));
        keyClick(Qt.Key_Escape);
        compare(answers[1], "cancelled");
    }

    function test_aFolderThatIsNotThereCannotBeChosen() {
        const panel = createTemporaryObject(panelComponent, tc, {selectFolder: true, folder: url("Missing")});
        tryCompare(panel.popup, "opened", true);
        wait(100);
        verify(!part(panel, "acceptButton").enabled);
        keyClick(Qt.Key_Return);
        compare(answers, []);
        mouseClick(part(panel, "upButton"));
        tryVerify(() => part(panel, "acceptButton").enabled);
    }

    function test_aFileDoubleClickedIsTheAnswer() {
        const panel = open(false, "Downloads");
        mouseDoubleClickSequence(entry(panel, "b.txt"));
        compare(answers, [[url("Downloads/b.txt")]]);
    }
}
