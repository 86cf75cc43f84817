import QtQuick
import QtQuick.Controls
import Kavru.Theme
import Kavru.Design
import Kavru.Shell

// The full-window page of a suspended account: what happened, the reason,
// and sign-out. It re-checks by itself (the holder behind `facade`).
Rectangle {
    id: page
    objectName: "suspended-screen"
    required property SuspendedFacade facade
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
                text: ShellTexts.suspendedTitle
            }
            StyledText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: ShellTexts.suspendedBody
            }
            Rectangle {
                visible: (page.facade?.reason ?? "") !== ""
                width: parent.width
                height: reasonColumn.implicitHeight + 24
                radius: 12
                color: Theme.colors.surfaceRaised
                border.color: Theme.colors.border
                Column {
                    id: reasonColumn
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 4
                    StyledText { textStyle: "caption"; color: Theme.colors.textMuted; text: ShellTexts.suspendedReason }
                    TextEdit {
                        readonly property var metrics: Design.textStyle("body", 0)
                        objectName: "suspended-reason"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        color: Theme.colors.text
                        font.family: metrics.family
                        font.pixelSize: metrics.size
                        font.weight: metrics.weight
                        text: page.facade?.reason ?? ""
                    }
                }
            }
            SupportLine { anchors.horizontalCenter: parent.horizontalCenter }
            KButton {
                objectName: "suspended-sign-out"
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "outlined"
                enabled: !(page.facade?.signingOut ?? false)
                text: (page.facade?.signingOut ?? false) ? ShellTexts.signingOut : ShellTexts.signOut
                onClicked: page.facade.signOut()
            }
        }
    }
}
