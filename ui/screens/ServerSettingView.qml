import QtQuick
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The "System Settings" form: this device's name, port and connection
// password. OK (enabled while the port is digits below 65536, or empty)
// saves the record, restarts the core service when the port changed, hides
// the form and tells its host. Close and Escape only hide it.
SettingForm {
    id: form

    // The form is gone: after Close, Escape or a save.
    signal dismissed
    // The record was saved.
    signal saved

    property string nameText: ""
    property string portText: ""
    property string passwordText: ""

    formSize: Qt.size(400, 400)
    title: qsTr("System Settings")
    btnOk: qsTr("OK")
    btnClose: qsTr("Close")
    okEnable: DeviceForms.isPortTextAccepted(portText)
    items: [
        SettingFormItem {
            text: qsTr("Name:")
            view: Component {
                FormTextField {
                    objectName: "nameField"
                    Accessible.name: qsTr("Name")
                    focus: true
                    text: form.nameText
                    onTextEdited: form.nameText = text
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
                    objectName: "passwordField"
                    Accessible.name: qsTr("Password")
                    secret: true
                    text: form.passwordText
                    onTextEdited: form.passwordText = text
                }
            }
        }
    ]

    onClose: dismissed()
    onOk: {
        DeviceForms.applyServerSettings(nameText, portText, passwordText, AppContext.mainModel);
        // Told before the form goes, which may end this object.
        saved();
        dismissed();
    }
}
