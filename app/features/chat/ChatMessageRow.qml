import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread
import Kavru.Emoji
import Kavru.Chat

// One row of the thread: the day's label where a local day begins, then a
// notice line (the shared SystemMessageRow) or a bubble with the sender's
// name, a reply quote, the text, the reaction chips and the failed line.
// In the wide layout a mouse over the bubble's row shows the hover strip
// (React first); a secondary click or a long press opens the full menu,
// which a compact window shows as a sheet headed by the quick reactions.
Item {
    id: rowItem
    required property int index
    required property var row
    required property string key
    required property string dayLabel
    required property string notice
    required property ChatViewFacade facade
    property real maxWidth: 400
    property bool lit: false
    // The thread's text selection (wide layout only), or null.
    property ThreadSelection threadSelection: null
    // The message's reaction choice, made anew when its tallies change.
    readonly property ReactionChoiceHandle choice: {
        facade.choiceRevision
        return facade.choiceOf(key)
    }

    readonly property bool isSystem: row.msgType === 100 || row.msgType === 101
    readonly property bool mine: row.mine === true
    readonly property real gapAbove: row.crossesDay ? 0 : (row.startsRun ? 12 : 4)

    objectName: "message-" + key
    width: ListView.view ? ListView.view.width : 400
    implicitHeight: column.implicitHeight + gapAbove

    // The full menu at `at` (window coordinates), or next to `context`
    // without one; rows of a layout without hover stay lit while it is open.
    function showMenu(context, at) {
        const actions = MessageMenus.of(rowItem, rowItem.verbs(true))
        const lights = !hoverBar.hoverable
        if (lights)
            hoverBar.menuOpen = true
        const quick = actions.reactions ? quickSlot : null
        MessageMenus.showMessageActions(context, actions, at, function() { if (lights) hoverBar.menuOpen = false }, quick)
    }

    // The quick reactions as a popover at the hover strip's React glyph; the
    // strip stays while it (or the picker opened from it) is open.
    function pickReaction(glyph) {
        const bar = hoverBar
        bar.held = true
        Emoji.pickReaction(glyph, rowItem.presentChoiceOf(rowItem.key), function() {
            // The row may have gone meanwhile.
            try { bar.held = false } catch (gone) {}
        })
    }

    // A function answering the present reaction choice of the message `id`
    // (null once it has gone): the tallies may change, and the row may show
    // another message, while a popover opened for it is open.
    function presentChoiceOf(id) {
        const facade = rowItem.facade
        return function() {
            if (!facade)
                return null
            facade.choiceRevision
            return facade.choiceOf(id)
        }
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
        if (o.react && rowItem.choice && rowItem.choice.any)
            out.react = function(glyph) { rowItem.pickReaction(glyph) }
        return out
    }

    Column {
        id: column
        y: rowItem.gapAbove
        width: parent.width
        spacing: 4

        // The day's label and the notice line are made only on the rows
        // that show them: most rows have neither.
        Loader {
            active: rowItem.row.crossesDay === true
            visible: active
            width: parent.width
            sourceComponent: StyledText {
                objectName: "day-label-" + rowItem.key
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
                objectName: "system-row-" + rowItem.key
                width: column.width
                text: rowItem.notice
            }
        }

        MessageHoverBar {
            id: hoverBar
            visible: !rowItem.isSystem
            width: parent.width
            height: visible ? holder.height : 0
            hoverable: rowItem.facade.wide
            barAtStart: rowItem.mine
            highlighted: rowItem.lit
            actions: function() { return MessageMenus.of(rowItem, rowItem.verbs(true)) }
            onMore: (button) => rowItem.showMenu(button, null)

            Item {
                id: holder
                width: hoverBar.width
                height: bubble.height

                // Below the bubble: its own menus (a link's) come first.
                ContextMenuRegion {
                    anchors.fill: bubble
                    opensOnLongPress: true
                    // An attachment's tile has its own menu, which holds these verbs too.
                    menuAction: bubble.hasAttachment ? null : function(at) { rowItem.showMenu(holder, at) }
                }

                MessageBubble {
                    id: bubble
                    width: parent.width
                    row: rowItem.row
                    maxWidth: rowItem.maxWidth
                    wide: rowItem.facade.wide
                    readReceipts: rowItem.facade.readReceipts
                    threadSelection: rowItem.threadSelection
                    reactions: chips.choice ? chips : null
                    // The tile's own menu ends with the message's verbs, as they
                    // stand when it opens.
                    attachmentActions: bubble.hasAttachment ? function() { return MessageMenus.of(rowItem, rowItem.verbs(true)).menu } : []
                    onRetry: rowItem.facade.retry(rowItem.key)
                    onCancelUpload: rowItem.facade.cancelUpload(rowItem.key)
                    onSenderClicked: rowItem.facade.openSender(rowItem.row.senderId)
                    onQuoteClicked: (messageId) => rowItem.facade.revealQuoted(messageId)
                    onOpenViewer: (kind, file, aspect, fileName) => rowItem.facade.openViewer(kind, file, aspect, fileName)
                }

                // Marks the row lit by a jump (the hover bar's ground shows it).
                Item {
                    objectName: "message-lit-" + rowItem.key
                    anchors.fill: bubble
                    visible: rowItem.lit
                }
            }
        }
    }

    ReactionChips {
        id: chips
        // Room to flow in: as wide as the bubble may be.
        width: rowItem.maxWidth
        visible: choice !== null
        choice: rowItem.choice && rowItem.choice.tallyCount > 0 ? rowItem.choice : null
        nameOf: function(id) { return rowItem.facade.nameOf(id) }
        addAction: function(chip) { Emoji.pickFromPicker(chip, rowItem.presentChoiceOf(rowItem.key)) }
    }

    Component {
        id: quickSlot
        QuickReactionsSheetSlot {
            id: slot
            context: rowItem
            choice: slot.source ? slot.source() : null
            Component.onCompleted: slot.source = rowItem.presentChoiceOf(rowItem.key)
            closeSheet: function() { Surfaces.closePopover(slot, undefined) }
        }
    }

    ListView.onPooled: {
        hoverBar.held = false
        hoverBar.menuOpen = false
    }
}
