import QtQuick
import Marlquin.Kit

// The 36-pixel icon of a message box, in the colour of its kind.
SymbolIcon {
    id: icon

    property int kind: MessageIcon.Info

    width: 36
    height: 36
    implicitWidth: 36
    implicitHeight: 36
    name: kind === MessageIcon.Warning ? "exclamationmark.triangle.fill" : kind === MessageIcon.Error ? "xmark.circle.fill" : kind === MessageIcon.Question ? "questionmark.circle.fill" : "info.circle.fill"
    color: Theme.messageIconColor(kind)
}
