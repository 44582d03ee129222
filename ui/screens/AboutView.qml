import QtQuick
import QtQuick.Templates as T
import Marlquin.Kit
import Marlquin.Models
import Marlquin.Screens

// The About box: a movable card over the whole window with the application's
// icon, name, version and copyright line, a link to the product's site and
// "OK". Clicking the name block opens the update check for this version.
// Return, Enter and Escape press "OK".
PopupLayer {
    id: about

    // "OK" was clicked: whoever shows the box hides it.
    signal dismissed

    onEnterPressed: dismissed()
    onEscapePressed: dismissed()

    readonly property string nameLine: qsTr("%1 v%2").arg(AppContext.productDisplayName).arg(AppContext.productVersion)
    // The year as the clock and calendar give it when the box is drawn.
    readonly property string copyrightLine: qsTr("Copyright \u00A9 %1 Quorvane").arg(String(new Date().getFullYear()))

    PopupCardContainer {
        objectName: "aboutCard"

        Column {
            width: 350
            spacing: 25

            Row {
                width: parent.width
                height: 76
                spacing: 20

                ScaledImage {
                    objectName: "aboutIcon"
                    name: "icon_round"
                    boxWidth: 76
                    boxHeight: 76
                    width: 76
                    height: 76
                    cache: false
                }
                T.AbstractButton {
                    id: updateCheckButton
                    objectName: "updateCheckButton"
                    width: parent.width - 76 - parent.spacing
                    height: column.implicitHeight
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: AppContext.openUrl(AppContext.updateCheckUrl)

                    FocusRing {
                        shown: updateCheckButton.visualFocus
                    }

                    contentItem: Column {
                        id: column
                        spacing: 15

                        AppText {
                            objectName: "nameLine"
                            width: parent.width
                            text: about.nameLine
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                        AppText {
                            objectName: "copyrightLine"
                            width: parent.width
                            text: about.copyrightLine
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            T.AbstractButton {
                id: siteLink
                objectName: "siteLink"
                implicitWidth: siteText.implicitWidth
                implicitHeight: siteText.implicitHeight
                onClicked: AppContext.openUrl(AppContext.siteUrl)

                FocusRing {
                    shown: siteLink.visualFocus
                }

                contentItem: AppText {
                    id: siteText
                    text: AppContext.siteUrl
                    color: AssetColors.linkColor
                }
            }

            Item {
                width: parent.width
                height: 35

                StyledButton {
                    objectName: "okButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("OK")
                    font: Theme.bodyFont
                    labelWidth: 100
                    implicitHeight: 35
                    onClicked: about.dismissed()
                }
            }
        }
    }
}
