import QtQuick
import QtTest
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

TestCase {
    id: tc
    name: "Home"
    width: 800
    height: 650
    visible: true
    when: windowShown

    Component {
        id: homeComponent
        MacOSHomeView {
            width: tc.width
            height: tc.height
        }
    }
    Component {
        id: tileComponent
        HomeViewItemButton {
            iconName: "item_task"
            title: "Tasks"
        }
    }

    function tilesOf(home) {
        const row = findChild(home, "tiles");
        const tiles = [];
        for (let i = 0; i < row.children.length; ++i) {
            if (row.children[i].title !== undefined)
                tiles.push(row.children[i]);
        }
        return tiles;
    }

    function init() {
        while (AppContext.navStack.depth > 0)
            AppContext.navStack.pop();
        AppContext.pushTab(NavigationTab.Home);
    }

    function test_tilesInOrder() {
        const home = createTemporaryObject(homeComponent, tc);
        const tiles = tilesOf(home);
        compare(tiles.map(t => t.title), ["Drop & Send", "Share", "Tasks"]);
        compare(tiles.map(t => t.iconName), ["item_dropsend", "item_share", "item_task"]);
        for (const tile of tiles) {
            compare(tile.width, 190);
            compare(tile.height, 255);
        }
        // Three cards and four gaps reach past the page's 600 on both sides, centred.
        const row = findChild(home, "tiles");
        const content = findChild(home, "homeContent");
        compare(content.width, 600);
        fuzzyCompare(row.x + row.width / 2, content.width / 2, 1);
    }

    function test_tilesSwitchThePage_data() {
        return [
            { tag: "drop & send", index: 0, tab: NavigationTab.Devices },
            { tag: "share", index: 1, tab: NavigationTab.Share },
            { tag: "tasks", index: 2, tab: NavigationTab.Tasks }
        ];
    }

    function test_tilesSwitchThePage(data) {
        const home = createTemporaryObject(homeComponent, tc);
        const tiles = tilesOf(home);
        mouseClick(tiles[data.index]);
        // The home page is no longer in the stack.
        compare(AppContext.navStack.depth, 1);
        compare(AppContext.navStack.currentTab, data.tab);
    }

    function test_hoverTurnsOnlyTheBorderToTheAccent() {
        const tile = createTemporaryObject(tileComponent, tc, {
                "desc": "Track"
            });
        compare(tile.borderColor, Qt.color("#FFFFFF"));
        mouseMove(tile, 20, 20);
        tryCompare(tile, "hoverAmount", 1);
        compare(tile.borderColor, Theme.colorFromHex("#02BAFF"));
        compare(tile.background.color, AssetColors.mainBgColor);
        mouseMove(tc, tc.width - 2, tc.height - 2);
        verify(tile.hoverAmount > 0);
        tryCompare(tile, "hoverAmount", 0);
        compare(tile.borderColor, Qt.color("#FFFFFF"));
    }

    function test_longDescriptionWrapsInsideTheCard() {
        const tile = createTemporaryObject(tileComponent, tc, {
                "desc": "A description long enough to need several lines inside the narrow column of one tile"
            });
        const desc = findChild(tile, "tileDesc");
        verify(desc.lineCount > 2);
        compare(desc.width, 160);
        compare(desc.horizontalAlignment, Text.AlignHCenter);
        compare(tile.width, 190);
        compare(tile.height, 255);
    }
}
