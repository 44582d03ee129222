import QtQuick
import Marlquin.Kit
import Marlquin.Screens

// A text as the window writes by default: the body font in the main text
// colour, shown as plain text (names and messages from peers are never
// read as markup).
Text {
    font: Theme.bodyFont
    color: AssetColors.textMainColor
    textFormat: Text.PlainText
}
