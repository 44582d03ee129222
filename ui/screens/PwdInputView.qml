import QtQuick
import Marlquin.Kit
import Marlquin.Screens

// The prompt for a connection password after a device refused the one that
// was sent. OK hands the typed text over (also an empty one); the prompt
// stays until its host hides it. Close and Escape only ask to hide it.
SettingForm {
    id: form

    signal dismissed
    signal confirmed(string password)

    property string password: ""

    formSize: Qt.size(400, 180)
    title: qsTr("Incorrect connection password.")
    btnOk: qsTr("OK")
    btnClose: qsTr("Close")
    okEnable: true
    items: [
        SettingFormItem {
            text: qsTr("Password:")
            view: Component {
                FormTextField {
                    objectName: "passwordField"
                    Accessible.name: qsTr("Password")
                    secret: true
                    focus: true
                    text: form.password
                    onTextEdited: form.password = text
                }
            }
        }
    ]

    onClose: dismissed()
    onOk: confirmed(password)
}
