import QtQuick
import QtQuick.Window
import Marlquin.Kit

// The kit's pieces on one window: buttons, check boxes, symbols and a loading
// panel on the left, a message box in the middle, a setting form at the top
// right and a toast at the bottom.
Window {
    id: window

    width: 1200
    height: 900
    visible: true
    color: "#F2F3F5"
    title: "Marlquin kit gallery"

    property bool allSelected: true

    MessageBoxStack {
        id: boxes
    }

    Column {
        x: 24
        y: 24
        spacing: 18

        Text {
            text: "Buttons"
            font: Theme.headlineFont
            color: Theme.textMainColor
        }
        Row {
            spacing: 10
            StyledButton {
                text: "Add shared files"
                vpadding: 10
                hpadding: 20
                borderColor: Theme.secondaryBorderColor
                textColor: Theme.secondaryTextColor
                bgColor: Theme.mainBgColor
            }
            StyledButton {
                text: "Send"
                vpadding: 10
                hpadding: 15
            }
            StyledButton {
                text: "Disabled"
                vpadding: 10
                hpadding: 15
                enabled: false
            }
        }
        Row {
            spacing: 10
            RoleButton {
                text: "Cancel"
                role: ButtonRole.Cancel
            }
            RoleButton {
                text: "OK"
            }
            RoleButton {
                text: "Delete"
                role: ButtonRole.Destructive
            }
        }

        Text {
            text: "Check boxes"
            font: Theme.headlineFont
            color: Theme.textMainColor
        }
        Row {
            spacing: 14
            Checkbox {
                iconWidth: 14
                checked: true
                anchors.verticalCenter: parent.verticalCenter
            }
            Checkbox {
                iconWidth: 14
                anchors.verticalCenter: parent.verticalCenter
            }
            Checkbox {
                iconWidth: 20
                checked: window.allSelected
                fixedState: true
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Select All"
                font: Theme.bodyFont
                color: Theme.textMainColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Text {
            text: "Symbols"
            font: Theme.headlineFont
            color: Theme.textMainColor
        }
        Row {
            spacing: 12
            SymbolIcon {
                name: "xmark"
                color: Theme.textMainColor
                width: 20
                height: 20
            }
            SymbolIcon {
                name: "trash"
                color: Theme.textMainColor
                width: 20
                height: 20
            }
            MessageIconView {
                kind: MessageIcon.Info
            }
            MessageIconView {
                kind: MessageIcon.Warning
            }
            MessageIconView {
                kind: MessageIcon.Error
            }
            MessageIconView {
                kind: MessageIcon.Question
            }
        }

        Text {
            text: "Loading overlay"
            font: Theme.headlineFont
            color: Theme.textMainColor
        }
        Rectangle {
            width: 280
            height: 130
            radius: 8
            color: Theme.mainBgColor
            LoadingOverlay {
                anchors.fill: parent
                loading: true
                text: "Loading..."
                Text {
                    x: 12
                    y: 10
                    text: "Devices"
                    font: Theme.bodyFont
                    color: Theme.textMainColor
                }
            }
        }
    }

    MessageBoxStackView {
        anchors.fill: parent
        stack: boxes
    }

    SettingForm {
        cardPos: Qt.point(975, 190)
        formSize: Qt.size(360, 270)
        title: "Add a device"
        btnOk: "Connect"
        okEnable: true
        items: [
            SettingFormItem {
                text: "IP address"
                view: Component {
                    Rectangle {
                        height: 28
                        radius: 6
                        border.color: "#D7D9DE"
                        TextInput {
                            anchors.fill: parent
                            anchors.margins: 6
                            text: "192.168.1.20"
                            font: Theme.bodyFont
                        }
                    }
                }
            },
            SettingFormItem {
                text: "Port"
                view: Component {
                    Rectangle {
                        height: 28
                        radius: 6
                        border.color: "#D7D9DE"
                        TextInput {
                            anchors.fill: parent
                            anchors.margins: 6
                            text: "20168"
                            font: Theme.bodyFont
                        }
                    }
                }
            },
            SettingFormItem {
                text: "Connection password"
                view: Component {
                    Rectangle {
                        height: 28
                        radius: 6
                        border.color: "#D7D9DE"
                    }
                }
            }
        ]
    }

    ToastView {
        anchors.fill: parent
        controller: ToastController
    }

    Component.onCompleted: {
        boxes.show(MessageIcon.Question, "Confirm to clear all task records? Tasks that are still running are stopped first.", "Yes", () => {}, "No", () => {});
        ToastController.show("The device (Living-room PC) starts downloading the shared file.", 60);
    }
}
