import QtQuick
import Kavru.Design
import Kavru.WhatsNew

// The release notes not seen yet: the heading, then per version an
// optional "Version" subheading and each note's title above its body, and
// "Got it", focused at once, which closes the sheet. The list scrolls.
FocusScope {
    id: sheet
    objectName: "whats-new-sheet"
    property var content: ({ heading: "", sections: [] })
    property var host: null
    width: parent ? parent.width : 440
    implicitHeight: Math.min(heading.implicitHeight + notes.contentHeight + gotIt.implicitHeight + 24 * 2 + 16 * 2, 560)
    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: sheet.content.heading

    Component.onCompleted: gotIt.forceActiveFocus()

    StyledText {
        id: heading
        objectName: "whats-new-heading"
        x: 24
        y: 24
        width: sheet.width - 48
        wrapMode: Text.Wrap
        textStyle: "dialogTitle"
        text: sheet.content.heading
        Accessible.role: Accessible.Heading
    }

    ListView {
        id: notes
        objectName: "whats-new-notes"
        x: 24
        anchors.top: heading.bottom
        anchors.topMargin: 16
        anchors.bottom: gotIt.top
        anchors.bottomMargin: 16
        width: sheet.width - 48
        clip: true
        spacing: 16
        boundsBehavior: Flickable.StopAtBounds
        model: sheet.content.sections
        delegate: Column {
            required property var modelData
            width: ListView.view.width
            spacing: 12
            StyledText {
                visible: text.length > 0
                width: parent.width
                textStyle: "subheading"
                text: modelData.subheading
                Accessible.role: Accessible.Heading
            }
            Repeater {
                model: modelData.notes
                delegate: Column {
                    required property var modelData
                    width: parent.width
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.title + ". " + modelData.body
                    StyledText {
                        width: parent.width
                        wrapMode: Text.Wrap
                        textStyle: "labelStrong"
                        text: modelData.title
                    }
                    StyledText {
                        width: parent.width
                        wrapMode: Text.Wrap
                        color: Theme.colors.textMuted
                        textStyle: "body"
                        text: modelData.body
                    }
                }
            }
        }
    }

    KButton {
        id: gotIt
        objectName: "whats-new-got-it"
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        kind: "filled"
        text: WhatsNewTexts.gotIt
        onClicked: if (sheet.host) sheet.host.finish(true)
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }
}
