import QtQml
import Marlquin.Kit

// One row of a SettingForm: its caption and the component of its control.
QtObject {
    property string text
    property Component view
}
