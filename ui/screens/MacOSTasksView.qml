import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The Tasks page: a header with "Clear" over one row per transfer task the
// engine lists, both directions mixed, in the engine's order. Clicking a row
// has the engine load the task's files and then shows them in a popup over
// the page.
Item {
    id: page
    objectName: "tasksPage"

    readonly property TasksModel model: TasksModel {
        tasksDataSrc: page.tasksDataSrc
        msgboxStack: AppContext.msgboxStack
    }
    readonly property DataSourceBaseOnIdx tasksDataSrc: DataSourceBaseOnIdx {}
    // The page's width when it first came on screen; later resizes keep it.
    property real containerWidth: 0
    readonly property alias list: list
    readonly property alias popupLoader: popupLoader

    function measureOnce() {
        if (containerWidth === 0 && width > 0)
            containerWidth = width;
    }

    onWidthChanged: measureOnce()
    Component.onCompleted: {
        measureOnce();
        model.loadTasks();
    }

    LoadingOverlay {
        objectName: "tasksLoading"
        anchors.fill: parent
        loading: page.model.isLoading
        text: qsTr("Loading...")

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 30
            spacing: 15

            RowLayout {
                AppText {
                    text: qsTr("Tasks")
                    font: Theme.headlineFont
                }
                Item {
                    Layout.fillWidth: true
                }
                StyledButton {
                    objectName: "clearButton"
                    text: qsTr("Clear")
                    borderColor: AssetColors.mainColor
                    textColor: AssetColors.mainColor
                    bgColor: AssetColors.mainBgColor
                    vpadding: 8
                    hpadding: 20
                    enabled: page.tasksDataSrc.count > 0
                    onClicked: page.model.clearAllTasks()
                }
            }

            Rectangle {
                Layout.fillWidth: true
                height: 1
                color: AssetColors.lineColor
            }

            ListView {
                id: list
                objectName: "taskList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: page.tasksDataSrc

                T.ScrollBar.vertical: ScrollIndicatorBar {
                    shown: list.contentHeight > list.height
                }

                delegate: TaskRowView {
                    width: ListView.view.width
                    tasksModel: page.model
                    firstColumnWidth: page.containerWidth / 4
                }
            }
        }
    }

    Loader {
        id: popupLoader
        objectName: "taskFilesPopupLoader"
        active: page.model.currentTaskIdx >= 0
        sourceComponent: MacOSTaskFilesView {
            tasksModel: page.model
        }
    }
}
