import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Qt.labs.folderlistmodel
import Marlquin.Kit

// The application's own panel for choosing files or a folder, for sessions
// without a desktop chooser. It lists the folder shown (hidden entries left
// out), goes into a folder on a double click (or Right) and up with its "Up"
// button (or Left, Backspace).
//
// Folder mode (`selectFolder`) chooses the folder shown, empty or not,
// unless the user picked one of its subfolders on purpose (a click, or the
// arrow keys), which a second click unpicks. Files mode chooses every file
// picked: a click picks one, Ctrl adds or removes one, Shift a run of them.
// The line above the buttons says what "Choose" or "Open" will hand over.
// Return and Enter are that button; Escape is "Cancel".
PopupLayer {
    id: panel

    property string title
    property bool selectFolder: false
    // The folder shown; set it to where the panel starts.
    property url folder
    // Where "Home" goes; without it there is no "Home" button.
    property url homeFolder
    // What is picked now, as URL texts in the order of the list.
    property var picked: []

    // The answer: the chosen folder, or the chosen files.
    signal accepted(var urls)
    signal rejected

    readonly property string chosenFolder: picked.length > 0 ? picked[0] : String(folder)
    // The folder shown has been read.
    readonly property bool ready: folderModel.status === FolderListModel.Ready
    readonly property bool canAccept: selectFolder ? LocalFolders.exists(folder) : picked.length > 0
    readonly property alias list: list
    readonly property alias folderModel: folderModel

    function accept() {
        if (!canAccept)
            return;
        accepted(selectFolder ? [chosenFolder] : picked.slice());
    }
    function reject() {
        rejected();
    }
    function enter(url) {
        picked = [];
        anchorRow = -1;
        list.currentIndex = -1;
        folder = url;
    }
    function goUp() {
        if (String(folderModel.parentFolder) !== "")
            enter(folderModel.parentFolder);
    }
    function localPath(url) {
        const text = String(url);
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text;
    }
    function pickedText(count) {
        if (count === 0)
            return qsTr("No file picked");
        return count === 1 ? qsTr("1 file picked") : qsTr("%1 files picked").arg(count);
    }
    function isPicked(url) {
        return picked.indexOf(String(url)) >= 0;
    }

    // Picks the entry of `row` as a click with `modifiers` does.
    function pickRow(row, modifiers) {
        const url = String(folderModel.get(row, "fileUrl"));
        const isDir = folderModel.get(row, "fileIsDir");
        list.currentIndex = row;
        if (selectFolder) {
            if (!isDir)
                return;
            picked = isPicked(url) ? [] : [url];
            return;
        }
        if (isDir)
            return;
        if ((modifiers & Qt.ShiftModifier) && anchorRow >= 0) {
            const from = Math.min(anchorRow, row);
            const to = Math.max(anchorRow, row);
            const run = [];
            for (let r = from; r <= to; ++r) {
                if (!folderModel.get(r, "fileIsDir"))
                    run.push(String(folderModel.get(r, "fileUrl")));
            }
            picked = run;
            return;
        }
        anchorRow = row;
        if (modifiers & Qt.ControlModifier)
            picked = isPicked(url) ? picked.filter(u => u !== url) : ordered(picked.concat([url]));
        else
            picked = [url];
    }
    // Enters the folder of `row`; files mode takes a file there as the answer.
    function openRow(row) {
        if (row < 0 || row >= folderModel.count)
            return;
        if (folderModel.get(row, "fileIsDir")) {
            enter(folderModel.get(row, "fileUrl"));
        } else if (!selectFolder) {
            picked = [String(folderModel.get(row, "fileUrl"))];
            accept();
        }
    }
    function ordered(urls) {
        const rows = [];
        for (let r = 0; r < folderModel.count; ++r) {
            const url = String(folderModel.get(r, "fileUrl"));
            if (urls.indexOf(url) >= 0)
                rows.push(url);
        }
        return rows;
    }

    property int anchorRow: -1

    onEscapePressed: reject()
    onEnterPressed: accept()

    PopupCard {
        backgroundColor: Theme.mainBgColor
        contentItem: Item {
            implicitWidth: Math.min(620, panel.areaWidth - 80)
            implicitHeight: Math.min(440, panel.areaHeight - 80)

            ColumnLayout {
                anchors.fill: parent
                spacing: 12

                Text {
                    Layout.fillWidth: true
                    text: panel.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.headlineFont
                    color: Theme.textMainColor
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    StyledButton {
                        objectName: "upButton"
                        text: qsTr("Up")
                        vpadding: 6
                        hpadding: 12
                        borderColor: Theme.secondaryBorderColor
                        textColor: Theme.secondaryTextColor
                        bgColor: Theme.mainBgColor
                        enabled: String(folderModel.parentFolder) !== ""
                        onClicked: panel.goUp()
                    }
                    StyledButton {
                        objectName: "homeButton"
                        visible: String(panel.homeFolder) !== ""
                        text: qsTr("Home")
                        vpadding: 6
                        hpadding: 12
                        borderColor: Theme.secondaryBorderColor
                        textColor: Theme.secondaryTextColor
                        bgColor: Theme.mainBgColor
                        onClicked: panel.enter(panel.homeFolder)
                    }
                    Text {
                        objectName: "folderPath"
                        Layout.fillWidth: true
                        text: panel.localPath(panel.folder)
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font: Theme.bodyFont
                        color: Theme.textMainColor
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    radius: 6
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.secondaryBorderColor

                    ListView {
                        id: list
                        objectName: "entries"
                        anchors.fill: parent
                        anchors.margins: 4
                        clip: true
                        focus: true
                        activeFocusOnTab: true
                        currentIndex: -1
                        keyNavigationEnabled: false
                        boundsBehavior: Flickable.StopAtBounds
                        Accessible.name: panel.title

                        model: FolderListModel {
                            id: folderModel
                            folder: panel.folder
                            showDirsFirst: true
                            showDotAndDotDot: false
                            showHidden: false
                            showFiles: !panel.selectFolder
                            sortCaseSensitive: false
                        }

                        T.ScrollBar.vertical: ScrollIndicatorBar {
                            shown: list.contentHeight > list.height
                        }

                        // The arrows move and pick, as a click would.
                        Keys.onDownPressed: event => panel.pickRow(Math.min(count - 1, currentIndex + 1), event.modifiers)
                        Keys.onUpPressed: event => panel.pickRow(Math.max(0, currentIndex - 1), event.modifiers)
                        Keys.onRightPressed: panel.openRow(currentIndex)
                        Keys.onLeftPressed: panel.goUp()
                        Keys.onPressed: event => {
                            if (event.key === Qt.Key_Backspace) {
                                panel.goUp();
                                event.accepted = true;
                            }
                        }

                        delegate: Rectangle {
                            id: entry

                            required property int index
                            required property string fileName
                            required property url fileUrl
                            required property bool fileIsDir
                            readonly property bool isPicked: panel.isPicked(fileUrl)

                            objectName: "entry_" + fileName
                            width: ListView.view.width
                            height: 28
                            radius: 4
                            color: isPicked ? Theme.mainColor : hover.hovered ? Theme.secondaryBorderColor : "transparent"

                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                x: 8
                                spacing: 8

                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 16
                                    height: 16
                                    name: entry.fileIsDir ? "folder" : "doc"
                                    color: entry.isPicked ? Theme.textMainColorReverse : Theme.secondaryTextColor
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: entry.width - 48
                                    text: entry.fileName
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font: Theme.bodyFont
                                    color: entry.isPicked ? Theme.textMainColorReverse : Theme.textMainColor
                                }
                            }

                            FocusRing {
                                anchors.margins: 0
                                shown: list.activeFocus && list.currentIndex === entry.index
                                controlRadius: 4
                            }

                            HoverHandler {
                                id: hover
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: mouse => panel.pickRow(entry.index, mouse.modifiers)
                                onDoubleClicked: panel.openRow(entry.index)
                            }
                        }

                        Text {
                            objectName: "emptyNote"
                            anchors.centerIn: parent
                            visible: list.count === 0 && panel.ready
                            text: panel.selectFolder ? qsTr("No folders in here") : qsTr("This folder is empty")
                            textFormat: Text.PlainText
                            font: Theme.bodyFont
                            color: Theme.secondaryTextColor
                        }
                    }
                }

                Text {
                    objectName: "choiceText"
                    Layout.fillWidth: true
                    text: panel.selectFolder ? qsTr("Folder: %1").arg(panel.localPath(panel.chosenFolder)) : panel.pickedText(panel.picked.length)
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: Theme.subheadlineFont
                    color: Theme.secondaryTextColor
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    Item {
                        Layout.fillWidth: true
                    }
                    StyledButton {
                        objectName: "cancelButton"
                        text: qsTr("Cancel")
                        labelWidth: 90
                        vpadding: 8
                        borderColor: Theme.secondaryBorderColor
                        textColor: Theme.secondaryTextColor
                        bgColor: Theme.mainBgColor
                        onClicked: panel.reject()
                    }
                    StyledButton {
                        objectName: "acceptButton"
                        text: panel.selectFolder ? qsTr("Choose") : qsTr("Open")
                        labelWidth: 90
                        vpadding: 8
                        enabled: panel.canAccept
                        onClicked: panel.accept()
                    }
                }
            }
        }
    }
}
