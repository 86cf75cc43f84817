import QtQuick
import Kavru.Design

// What a community channel is, and the bots that read it.
// bots: null (no bots in the server) or [{ name, readsAll }].
FocusScope {
    id: sheet
    property var host: null
    property var bots: null
    objectName: "community-room-sheet"
    implicitHeight: column.implicitHeight + 48
    focus: true
    Column {
        id: column
        x: 24
        y: 24
        width: sheet.width - 48
        Row {
            spacing: 8
            KIcon { name: "public"; size: 22; color: Theme.colors.textMuted; anchors.verticalCenter: parent.verticalCenter }
            StyledText { text: DesignTexts.communityTitle; textStyle: "heading" }
        }
        Item { width: 1; height: 16 }
        StyledText {
            width: parent.width; wrapMode: Text.Wrap; textStyle: "body"
            text: DesignTexts.communityHistory
        }
        Item { width: 1; height: 12 }
        StyledText {
            width: parent.width; wrapMode: Text.Wrap; textStyle: "body"
            text: DesignTexts.communityEncryption
        }
        Column {
            visible: sheet.bots !== null && sheet.bots !== undefined
            width: parent.width
            objectName: "community-room-bots"
            Item { width: 1; height: 16 }
            Row {
                spacing: 6
                KIcon { name: "smart_toy"; size: 16; color: Theme.colors.textMuted; anchors.verticalCenter: parent.verticalCenter }
                StyledText { text: DesignTexts.bots; textStyle: "body"; weight: 500 }
            }
            Item { width: 1; height: 6 }
            StyledText {
                width: parent.width; wrapMode: Text.Wrap; textStyle: "body"
                text: DesignTexts.botsExplained
            }
            Repeater {
                model: sheet.bots || []
                Column {
                    required property var modelData
                    width: column.width
                    Item { width: 1; height: 8 }
                    Row {
                        spacing: 6
                        width: parent.width
                        KIcon { y: 2; name: "visibility"; size: 16; color: Theme.colors.warning }
                        StyledText {
                            width: parent.width - 22; wrapMode: Text.Wrap; textStyle: "body"; color: Theme.colors.textMuted
                            text: DesignTexts.botReadsAll.arg(modelData)
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 24 }
        Item {
            width: parent.width
            height: gotIt.implicitHeight
            KButton {
                id: gotIt
                objectName: "community-room-sheet-done"
                anchors.right: parent.right
                kind: "text"
                text: DesignTexts.gotIt
                focus: true
                onClicked: if (sheet.host) sheet.host.finish(undefined)
            }
        }
    }
}
