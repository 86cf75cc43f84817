import QtQuick
import Kavru.Design
import Kavru.Channel

// The line of one bot command still in flight, under the newest rows,
// indented to the text column: a spinner and the sentence while the bot is
// awaited, the error mark and the sentence in the error colour once it
// failed; then the note that only the user sees it, with "Dismiss" only
// on a failed line.
Item {
    id: askerRow
    // {key (the client command id), text, ended}
    required property var line
    property real sidePadding: 12
    signal dismissed(string key)

    readonly property bool ended: askerRow.line.ended === true
    objectName: "asker-line-" + askerRow.line.key
    implicitHeight: content.implicitHeight + 8

    Row {
        id: content
        x: 42 + askerRow.sidePadding
        y: 4
        width: askerRow.width - x - askerRow.sidePadding
        spacing: 6

        Item {
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            KBusyIndicator {
                objectName: "asker-line-spinner"
                visible: !askerRow.ended
                running: visible
                size: 12
                lineWidth: 1.5
                anchors.centerIn: parent
            }
            KIcon {
                objectName: "asker-line-error"
                visible: askerRow.ended
                name: "error_outline"
                size: 14
                color: Theme.colors.danger
                anchors.centerIn: parent
            }
        }
        StyledText {
            objectName: "asker-line-text"
            text: askerRow.line.text || ""
            textStyle: "small"
            color: askerRow.ended ? Theme.colors.danger : Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
            width: Math.min(implicitWidth, Math.max(0, content.width - note.width - 20))
            anchors.verticalCenter: parent.verticalCenter
        }
        OnlyYouNote {
            id: note
            dismiss: askerRow.ended ? function() { askerRow.dismissed(askerRow.line.key) } : null
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
