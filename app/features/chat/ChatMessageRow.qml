import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Chat

// One row of the thread until the shared bubbles take over: a system line,
// or a bubble with the sender's name, a reply quote, the text, reactions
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

        StyledText {
            objectName: "system-row-" + rowItem.key
            visible: rowItem.isSystem
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: "caption"
            color: Theme.colors.textMuted
            wrapMode: Text.Wrap
            text: rowItem.notice
        }

        Item {
            visible: !rowItem.isSystem
            width: parent.width
            height: bubble.height

            Rectangle {
                id: bubble
                objectName: "bubble-" + rowItem.key
                x: rowItem.mine ? parent.width - width - 12 : 12
                width: Math.min(rowItem.maxWidth, Math.max(body.implicitWidth, quote.implicitWidth, name.implicitWidth) + 24)
                height: inner.implicitHeight + 16
                radius: 14
                color: rowItem.lit ? Theme.colors.accentSoft
                                   : (rowItem.mine ? Theme.colors.bubbleMine : Theme.colors.bubbleTheirs)

                Column {
                    id: inner
                    x: 12
                    y: 8
                    width: bubble.width - 24
                    spacing: 4

                    StyledText {
                        id: name
                        objectName: "sender-" + rowItem.key
                        visible: rowItem.row.showSender === true && (rowItem.row.senderLabel || "") !== ""
                        textStyle: "smallStrong"
                        text: rowItem.row.senderLabel || ""
                        TapHandler { onTapped: rowItem.facade.openSender(rowItem.row.senderId) }
                    }

                    Rectangle {
                        id: quote
                        objectName: "reply-quote-" + rowItem.key
                        visible: !!rowItem.row.reply
                        width: parent.width
                        implicitWidth: quoteText.implicitWidth + 16
                        height: visible ? quoteText.implicitHeight + 8 : 0
                        radius: 6
                        color: Theme.colors.hover
                        StyledText {
                            id: quoteText
                            x: 8
                            y: 4
                            width: parent.width - 16
                            elide: Text.ElideRight
                            textStyle: "caption"
                            text: rowItem.row.reply ? ((rowItem.row.reply.authorLabel || "") + (rowItem.row.reply.authorLabel ? " · " : "") + (rowItem.row.reply.text || "")) : ""
                        }
                        TapHandler {
                            onTapped: rowItem.facade.revealQuoted(rowItem.row.reply ? rowItem.row.reply.targetId : "")
                        }
                    }

                    KText {
                        id: body
                        objectName: "body-" + rowItem.key
                        width: parent.width
                        wrapMode: Text.Wrap
                        color: rowItem.mine ? Theme.colors.bubbleMineText : Theme.colors.bubbleTheirsText
                        text: rowItem.row.deletedBy ? "" : (rowItem.row.content || "")
                    }

                    StyledText {
                        objectName: "failed-" + rowItem.key
                        visible: rowItem.row.failed === true || (rowItem.mine && rowItem.row.status === 4)
                        textStyle: "caption"
                        color: Theme.colors.danger
                        text: rowItem.row.failureNote ? rowItem.row.failureNote : ""
                    }
                }

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: (point) => rowItem.showMenu(rowItem.mapToItem(null, point.position.x, point.position.y))
                }
                TapHandler {
                    acceptedButtons: Qt.LeftButton
                    enabled: rowItem.row.retryable === true
                    onTapped: rowItem.facade.retry(rowItem.key)
                }
            }
        }
    }
}
