import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread
import Kavru.Chat

// One row of the thread: the day's label where a local day begins, then a
// notice line (the shared SystemMessageRow) or a bubble with the sender's name, a reply quote, the text, reactions
// and the failed line.
Item {
    id: rowItem
    required property var row
    required property string key
    required property string dayLabel
    required property string notice
    required property ChatViewFacade facade
    property real maxWidth: 400
    property bool lit: false

    readonly property bool isSystem: row.msgType === 100 || row.msgType === 101
    readonly property bool mine: row.mine === true
    readonly property real gapAbove: row.crossesDay ? 0 : (row.startsRun ? 12 : 4)

    objectName: "message-" + key
    width: ListView.view ? ListView.view.width : 400
    implicitHeight: column.implicitHeight + gapAbove

    function showMenu(at) {
        const actions = MessageMenus.of(rowItem, rowItem.verbs(true))
        if (actions.menu.length > 0)
            MessageMenus.showMessageActions(rowItem, actions, at, null)
    }

    function verbs(forMenu) {
        const o = facade.offered(key, forMenu)
        const id = key
        const out = { key: id }
        if (o.copyText !== undefined) out.copyText = o.copyText
        if (o.reply) out.reply = function() { facade.reply(id) }
        if (o.edit) out.edit = function() { facade.edit(id) }
        if (o.forward) out.forward = function() { facade.forward(id) }
        if (o.retry) out.retry = function() { facade.retry(id) }
        if (o.report) out.report = function() { facade.report(id) }
        if (o.cancelUpload) out.cancelUpload = function() { facade.cancelUpload(id) }
        if (o.remove) out.remove = function() {
            MessageMenus.confirmMessageDelete(rowItem, function(yes) { if (yes) facade.remove(id) })
        }
        if (o.react) out.react = function() {}
        return out
    }

    Column {
        id: column
        y: rowItem.gapAbove
        width: parent.width
        spacing: 4

        StyledText {
            objectName: "day-label-" + rowItem.key
            visible: rowItem.row.crossesDay === true
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: "caption"
            color: Theme.colors.textMuted
            text: rowItem.dayLabel
        }

        SystemMessageRow {
            objectName: "system-row-" + rowItem.key
            visible: rowItem.isSystem
            width: parent.width
            text: rowItem.notice
        }

        Item {
            id: holder
            visible: !rowItem.isSystem
            width: parent.width
            height: visible ? bubble.height : 0

            MessageBubble {
                id: bubble
                width: parent.width
                row: rowItem.row
                maxWidth: rowItem.maxWidth
                wide: rowItem.facade.wide
                readReceipts: rowItem.facade.readReceipts
                // The tile's own menu ends with the message's verbs.
                attachmentActions: bubble.hasAttachment ? MessageMenus.of(rowItem, rowItem.verbs(false)).menu : []
                onRetry: rowItem.facade.retry(rowItem.key)
                onCancelUpload: rowItem.facade.cancelUpload(rowItem.key)
                onSenderClicked: rowItem.facade.openSender(rowItem.row.senderId)
                onQuoteClicked: (messageId) => rowItem.facade.revealQuoted(messageId)
                onOpenViewer: (kind, file, aspect, fileName) => rowItem.facade.openViewer(kind, file, aspect, fileName)
            }

            Rectangle {
                objectName: "message-lit-" + rowItem.key
                anchors.fill: bubble
                visible: rowItem.lit
                color: Theme.colors.accentSoft
                opacity: 0.35
            }

            // An attachment's tile has its own menu, which holds these verbs too.
            TapHandler {
                enabled: !bubble.hasAttachment
                acceptedButtons: Qt.RightButton
                onTapped: (point) => rowItem.showMenu(holder.mapToItem(null, point.position.x, point.position.y))
            }
        }
    }
}
