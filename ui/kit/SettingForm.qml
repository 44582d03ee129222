import QtQuick
import Marlquin.Kit
import QtQuick.Layouts
import QtQuick.Templates as T

// The application's generic form: a movable card with a title, scrolling rows
// of caption and control, and Close and OK buttons at the bottom right. Escape
// and Close emit close(), OK emits ok() and takes clicks only while `okEnable`
// is true and the form is not `busy`; Return and Enter press OK likewise.
// While `busy` (its creator is working on what OK handed over) a spinner with
// `busyText` covers the rows. The form never hides itself: its creator
// decides what the two do.
PopupLayer {
    id: form

    required property size formSize
    required property string title
    property string btnOk: qsTr("OK")
    property string btnClose: qsTr("Close")
    property list<SettingFormItem> items
    property bool okEnable: true
    property bool busy: false
    property string busyText: qsTr("Loading...")
    // Whether OK takes a click now.
    readonly property bool okActive: okEnable && !busy

    signal close
    signal ok

    // Escape works whatever the state; Return and Enter are OK's, taken only
    // while OK would take a click.
    onEscapePressed: close()
    onEnterPressed: {
        if (okActive)
            ok();
    }

    PopupCard {
        backgroundColor: Theme.mainBgColor
        contentItem: Item {
            implicitWidth: form.formSize.width
            implicitHeight: form.formSize.height

            ColumnLayout {
                anchors.fill: parent
                spacing: 20

                Text {
                    Layout.fillWidth: true
                    text: form.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.titleFont.pixelSize
                    font.bold: true
                    font.italic: true
                    color: Theme.textMainColor
                }

                LoadingOverlay {
                    objectName: "formBusy"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    loading: form.busy
                    text: form.busyText

                    Flickable {
                        id: rowsArea
                        objectName: "rowsArea"
                        anchors.fill: parent
                        contentWidth: width
                        contentHeight: rows.implicitHeight
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds

                        T.ScrollBar.vertical: ScrollIndicatorBar {
                            shown: rowsArea.contentHeight > rowsArea.height
                        }

                        Column {
                            id: rows
                            // Leaves the scroll bar its own strip.
                            width: rowsArea.width - (rowsArea.contentHeight > rowsArea.height ? 12 : 0)
                            spacing: 10

                            Repeater {
                                model: form.items
                                delegate: Column {
                                    id: row
                                    required property SettingFormItem modelData
                                    width: rows.width
                                    spacing: 10

                                    Row {
                                        width: parent.width
                                        spacing: 15

                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 100
                                            text: row.modelData.text
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.pixelSize: Theme.bodyFont.pixelSize
                                            font.italic: true
                                            color: Theme.textMainColor
                                        }
                                        // The control takes the rest of the row; its height is its own.
                                        Loader {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: parent.width - 115
                                            focus: true
                                            sourceComponent: row.modelData.view
                                        }
                                    }
                                    Rectangle {
                                        width: parent.width
                                        height: 1
                                        color: "#E2E4E8"
                                    }
                                }
                            }
                        }
                    }
                }

                Item {
                    Layout.preferredHeight: 8
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    Item {
                        Layout.fillWidth: true
                    }
                    StyledButton {
                        objectName: "closeButton"
                        text: form.btnClose
                        labelWidth: 90
                        vpadding: 8
                        hpadding: 0
                        borderColor: Theme.secondaryBorderColor
                        textColor: Theme.secondaryTextColor
                        bgColor: Theme.mainBgColor
                        onClicked: form.close()
                    }
                    StyledButton {
                        objectName: "okButton"
                        text: form.btnOk
                        labelWidth: 90
                        vpadding: 8
                        hpadding: 0
                        enabled: form.okActive
                        onClicked: form.ok()
                    }
                }
            }
        }
    }
}
