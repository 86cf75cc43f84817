import QtQuick
import Kavru.Theme
import Kavru.Design
import Kavru.App

// This version is too old for the service: a page in place of the whole
// application, for the rest of the process.
Rectangle {
    id: page
    objectName: "update-screen"
    required property UpdatePageFacade facade
    color: Theme.colors.canvas

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true

        Column {
            id: column
            width: Math.min(380, page.width - 48)
            anchors.centerIn: parent
            spacing: 16

            AppMark { size: 48; anchors.horizontalCenter: parent.horizontalCenter }
            StyledText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textStyle: "dialogTitle"
                text: AppTexts.updatePageTitle
            }
            StyledText {
                objectName: "update-body"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: page.facade.body
            }
            // Without self-update and without an address: where to get it.
            StyledText {
                objectName: "update-no-address"
                visible: !page.facade.available && page.facade.address === ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.facade.noAddressLine
            }
            KButton {
                objectName: "update-button"
                visible: page.facade.available || page.facade.address !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "filled"
                enabled: !page.facade.updating
                text: page.facade.updating ? AppTexts.updating : AppTexts.getNewVersion
                onClicked: page.facade.getNewVersion()
            }
            StyledText {
                objectName: "update-failed"
                visible: page.facade.available && page.facade.failed
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.danger
                text: page.facade.failedLine
            }
            // With self-update the address is a link; without, plain text
            // under the button that opens it.
            KButton {
                objectName: "update-address-link"
                visible: page.facade.available && page.facade.address !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "text"
                contentItem: StyledText {
                    objectName: "update-address"
                    color: Theme.colors.accent
                    text: page.facade.address
                }
                onClicked: page.facade.openAddress()
            }
            TextEdit {
                objectName: "update-address"
                visible: !page.facade.available && page.facade.address !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                color: Theme.colors.textMuted
                text: page.facade.address
            }
        }
    }
}
