import QtQuick
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The "Connect" form for a device that discovery did not find: its IP
// address, port and connection password. OK (enabled while the address is
// four groups of one to three digits) hands the three values over; the form
// stays until its host hides it. Close and Escape only ask to hide it.
SettingForm {
    id: form

    // The user wants the form gone (Close, Escape).
    signal dismissed
    // OK: the address as typed, the port as read (0 when unreadable) and the
    // password as typed.
    signal confirmed(string ip, var port, string pwd)

    property string ipText: ""
    property string portText: String(DeviceForms.defaultPort)
    property string pwdText: ""

    formSize: Qt.size(400, 400)
    title: qsTr("Connect")
    btnOk: qsTr("OK")
    btnClose: qsTr("Close")
    okEnable: DeviceForms.isIpText(ipText)
    items: [
        SettingFormItem {
            text: qsTr("IP:")
            view: Component {
                FormTextField {
                    objectName: "ipField"
                    Accessible.name: qsTr("IP")
                    focus: true
                    text: form.ipText
                    onTextEdited: form.ipText = text
                }
            }
        },
        SettingFormItem {
            text: qsTr("Port:")
            view: Component {
                FormTextField {
                    objectName: "portField"
                    Accessible.name: qsTr("Port")
                    text: form.portText
                    onTextEdited: form.portText = text
                }
            }
        },
        SettingFormItem {
            text: qsTr("Password:")
            view: Component {
                FormTextField {
                    objectName: "pwdField"
                    Accessible.name: qsTr("Password")
                    secret: true
                    text: form.pwdText
                    onTextEdited: form.pwdText = text
                }
            }
        }
    ]

    onClose: dismissed()
    onOk: confirmed(ipText, DeviceForms.devicePortFromText(portText), pwdText)
}
