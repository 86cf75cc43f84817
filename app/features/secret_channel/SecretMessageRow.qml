import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread
import Kavru.SecretChannel

// One stored message of a secret channel: the day's label where a local day
// begins, then a notice line (reader changes) or the bubble with the
// sender's name, the reply quote, the text and the failed line; a secondary
// click or a long press opens the message's menu.
Item {
    id: rowItem
    required property int index
    required property var row
    required property string key
    required property string dayLabel
    required property string notice
    required property SecretChannelViewFacade facade
    property real sidePadding: 12
    property bool lit: false

    readonly property bool isSystem: row.msgType === 100 || row.msgType === 101
    readonly property real gapAbove: row.crossesDay ? 0 : (row.startsRun ? 12 : 4)

    objectName: "secret-message-" + key
    width: ListView.view ? ListView.view.width : 400
    implicitHeight: column.implicitHeight + gapAbove

    function verbs() {
        const o = facade.offered(key)
        const id = key
        const out = { key: id }
        if (o.copyText !== undefined) out.copyText = o.copyText
        if (o.reply) out.reply = function() { facade.reply(id) }
        if (o.edit) out.edit = function() { facade.edit(id) }
        if (o.retry) out.retry = function() { facade.retry(id) }
        if (o.cancelUpload) out.cancelUpload = function() { facade.cancelUpload(id) }
        if (o.remove) out.remove = function() {
            MessageMenus.confirmMessageDelete(rowItem, function(yes) { if (yes) facade.remove(id) })
        }
        return out
    }

    Column {
        id: column
        y: rowItem.gapAbove
        x: rowItem.sidePadding
        width: parent.width - 2 * rowItem.sidePadding
        spacing: 4

        Loader {
            active: rowItem.row.crossesDay === true
            visible: active
            width: parent.width
            sourceComponent: StyledText {
                objectName: "secret-day-label-" + rowItem.key
                width: column.width
                horizontalAlignment: Text.AlignHCenter
                textStyle: "caption"
                color: Theme.colors.textMuted
                text: rowItem.dayLabel
            }
        }

        Loader {
            active: rowItem.isSystem
            visible: active
            width: parent.width
            sourceComponent: SystemMessageRow {
                objectName: "secret-system-row-" + rowItem.key
                width: column.width
                icon: "shield"
                text: rowItem.notice
            }
        }

        Item {
            visible: !rowItem.isSystem
            width: parent.width
            height: visible ? bubble.height : 0

            ContextMenuRegion {
                anchors.fill: bubble
                opensOnLongPress: true
                menuAction: function(at) {
                    MessageMenus.showMessageActions(bubble, MessageMenus.of(rowItem, rowItem.verbs()), at, function() {}, null)
                }
            }

            MessageBubble {
                id: bubble
                objectName: "secret-bubble-" + rowItem.key
                width: parent.width
                row: rowItem.row
                maxWidth: rowItem.facade.maxWidthFor(column.width)
                wide: rowItem.facade.wide
                onRetry: rowItem.facade.retry(rowItem.key)
                onCancelUpload: rowItem.facade.cancelUpload(rowItem.key)
                onQuoteClicked: (messageId) => rowItem.facade.revealQuoted(messageId)
            }

            Rectangle {
                objectName: "secret-lit-" + rowItem.key
                anchors.fill: bubble
                visible: rowItem.lit
                color: "transparent"
                border.color: Theme.colors.accent
                border.width: 2
                radius: 8
            }
        }
    }
}
