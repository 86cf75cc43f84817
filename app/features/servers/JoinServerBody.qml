import QtQuick
import Kavru.Design
import Kavru.Servers

// The join flow: the code entry (look-up), then the server's preview
// ("Join", "Not this one"). The code field keeps its text across both.
FocusScope {
    id: body
    objectName: "join-server-body"
    required property JoinServerFacade facade
    property real padding: 24
    readonly property bool entryShown: facade.stage === "entry" || facade.stage === "checking"
    readonly property bool checking: facade.stage === "checking"
    readonly property bool joining: facade.stage === "joining" || facade.stage === "joined"
    implicitHeight: 2 * padding + (entryShown ? entry.implicitHeight : preview.implicitHeight)

    function submit() { body.facade.submit(codeField.text) }

    UpperCaseFormatter { id: upperCase }

    Column {
        id: entry
        objectName: "join-server-entry"
        visible: body.entryShown
        x: body.padding
        y: body.padding
        width: body.width - 2 * body.padding
        StyledText {
            width: parent.width
            wrapMode: Text.Wrap
            text: ServersTexts.joinIntro
        }
        Item { width: 1; height: 16 }
        StyledText {
            width: parent.width
            textStyle: "caption"
            color: Theme.colors.textMuted
            text: ServersTexts.inviteCode
        }
        Item { width: 1; height: 4 }
        KTextField {
            id: codeField
            objectName: "join-server-code"
            width: parent.width
            focus: true
            text: body.facade.initialCode
            placeholderText: ServersTexts.inviteHint
            Accessible.name: ServersTexts.inviteCode
            enabled: !body.checking
            error: body.facade.failureText.length > 0
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
            onTextEdited: {
                const upper = upperCase.formatEditUpdate(text)
                if (upper !== text) {
                    const at = cursorPosition
                    text = upper
                    cursorPosition = at
                }
            }
            onAccepted: body.submit()
        }
        StyledText {
            objectName: "join-server-error"
            visible: text.length > 0
            width: parent.width
            topPadding: 4
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.danger
            text: body.facade.failureText
        }
        Item { width: 1; height: 16 }
        KButton {
            objectName: "join-server-look-up"
            width: parent.width
            kind: "filled"
            text: body.checking ? "" : ServersTexts.lookUp
            enabled: !body.checking
            onClicked: body.submit()
            KBusyIndicator {
                anchors.centerIn: parent
                size: 22
                running: body.checking
                visible: running
            }
        }
    }

    Column {
        id: preview
        objectName: "join-server-preview"
        visible: !body.entryShown
        x: body.padding
        y: body.padding
        width: body.width - 2 * body.padding
        StyledText {
            objectName: "join-server-name"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "heading"
            text: body.facade.previewName
        }
        Item { width: 1; height: 8 }
        StyledText {
            objectName: "join-server-members"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            color: Theme.colors.textMuted
            text: body.facade.previewSubtitle
        }
        Item { width: 1; height: 24 }
        KButton {
            objectName: "join-server-join"
            width: parent.width
            kind: "filled"
            text: body.joining ? "" : ServersTexts.join
            enabled: !body.joining
            onClicked: body.facade.confirm()
            KBusyIndicator {
                anchors.centerIn: parent
                size: 22
                running: body.joining
                visible: running
            }
        }
        Item { width: 1; height: 8 }
        KButton {
            objectName: "join-server-not-this-one"
            width: parent.width
            kind: "text"
            text: ServersTexts.notThisOne
            enabled: !body.joining
            onClicked: body.facade.restart()
        }
    }

    Connections {
        target: body.facade
        function onStateChanged() { if (body.entryShown && !body.checking && body.visible) codeField.forceActiveFocus() }
    }
}
