import QtQuick
import Kavru.Design
import Kavru.Servers

// Whether a bot may read every message in the channels it can see: what
// that means, its maker's reason when given, and "Don't allow" or "Allow",
// which close the sheet with the answer.
FocusScope {
    id: body
    objectName: "read-all-body"
    property var host: null
    property string botName: ""
    property string reason: ""
    // The bot's name followed by what reading every message means.
    property string line: ""
    // Roomy (padded 24) in a dialog, padded 16 on a compact window.
    property bool roomy: true
    readonly property real inset: roomy ? 24 : 16
    implicitWidth: 520
    implicitHeight: column.implicitHeight + 2 * inset

    function answer(allowed) {
        if (body.host) body.host.finish(allowed)
    }

    Column {
        id: column
        x: body.inset
        y: body.inset
        width: body.width - 2 * body.inset
        spacing: 12

        KIcon {
            name: "visibility"
            size: 28
            color: Theme.colors.warning
            Accessible.ignored: true
        }
        StyledText {
            objectName: "read-all-title"
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "heading"
            text: ServersTexts.readAllTitle
        }
        StyledText {
            objectName: "read-all-line"
            width: parent.width
            wrapMode: Text.Wrap
            text: body.line
        }
        Rectangle {
            objectName: "read-all-reason"
            visible: body.reason.length > 0
            width: parent.width
            height: visible ? reasonColumn.implicitHeight + 24 : 0
            radius: 8
            color: Theme.colors.surfaceRaised
            border.width: 1
            border.color: Theme.colors.border
            Column {
                id: reasonColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 4
                StyledText {
                    width: parent.width
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    text: ServersTexts.makerSays
                }
                StyledText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "“" + body.reason + "”"
                }
            }
        }
        StyledText {
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: ServersTexts.readAllFromNow
        }
        Row {
            width: parent.width
            spacing: 12
            KButton {
                objectName: "read-all-deny"
                kind: "outlined"
                width: (parent.width - parent.spacing) / 2
                // The label centred in the wide button.
                leftPadding: Math.max(12, (width - implicitContentWidth) / 2)
                rightPadding: leftPadding
                text: ServersTexts.dontAllow
                onClicked: body.answer(false)
            }
            KButton {
                objectName: "read-all-allow"
                kind: "outlined"
                width: (parent.width - parent.spacing) / 2
                // The label centred in the wide button.
                leftPadding: Math.max(12, (width - implicitContentWidth) / 2)
                rightPadding: leftPadding
                text: ServersTexts.allow
                onClicked: body.answer(true)
            }
        }
    }
}
