import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread
import Kavru.Emoji
import Kavru.Forwarding
import Kavru.Channel

// One item of a text channel's list: a system line (a bot's arrival), or a
// message with the sender's face, name and time at the head of a group,
// the line of the command a bot answers, the reply quote, the text or the
// deleted words, and the failed line. A message that concerns the user is
// lit with the soft accent and a bar on its left edge; a message waiting
// for the service is drawn faded. A bot's private answer is framed, with
// the note that only the user sees it. Under a message stand its reaction
// chips; in the wide layout a pointer over it shows the hover strip (React
// first), and a secondary click or a long press opens its full menu.
Item {
    id: rowItem
    required property int index
    required property var row
    required property string key
    required property ChannelViewFacade facade
    property real sidePadding: 12
    property bool lit: false

    readonly property bool isSystem: row.kind === "system"
    readonly property bool deleted: row.kind === "deleted"
    readonly property bool isPrivate: row.kind === "private"
    readonly property bool startsGroup: row.startsGroup === true
    // The indent of the text column: the face's slot and its gap.
    readonly property real textIndent: 42
    // Above the body: the private answer's frame and its note line.
    readonly property real bodyTop: isPrivate ? privateFrame.lineHeight + 10 : (startsGroup ? 10 : 1)
    // The row's reaction choice, made anew when its reactions change.
    readonly property ReactionChoiceHandle choice: {
        facade.choiceRevision
        return isSystem || deleted || isPrivate ? null : facade.choiceOf(key)
    }

    objectName: "channel-row-" + key
    width: ListView.view ? ListView.view.width : 400
    implicitHeight: isSystem ? (row.systemText ? system.implicitHeight + 8 : 0)
                             : column.implicitHeight + bodyTop + (isPrivate ? 14 : (startsGroup ? 2 : 1))

    // What the row offers, as the menus and the strip take it.
    function verbs() {
        const o = facade.offered(key)
        const id = key
        const f = facade
        const out = { key: id }
        if (o.copyText !== undefined) out.copyText = o.copyText
        if (o.reply) out.reply = function() { f.reply(id) }
        if (o.edit) out.edit = function() { f.edit(id) }
        if (o.forward) out.forward = function() {
            ForwardingDoors.forwardWithPicker(rowItem, Forwarding.channelMessageFlow(f.forwardSource(id)))
        }
        if (o.retry) out.retry = function() { f.retryRow(id) }
        if (o.report) out.report = function() { f.report(id) }
        if (o.cancelUpload) out.cancelUpload = function() { f.cancelUpload(id) }
        if (o.remove) out.remove = function() {
            MessageMenus.confirmMessageDelete(rowItem, function(yes) { if (yes) f.remove(id) })
        }
        if (o.react && rowItem.choice && rowItem.choice.any)
            out.react = function(glyph) { rowItem.pickReaction(glyph) }
        return out
    }

    function actions() { return MessageMenus.of(rowItem, rowItem.verbs()) }

    // The full menu at `at` (window coordinates), or next to `context`.
    function showMenu(context, at) {
        const shown = rowItem.actions()
        if (shown.menu.length === 0)
            return
        const lights = !hoverBar.hoverable
        if (lights)
            hoverBar.menuOpen = true
        MessageMenus.showMessageActions(context, shown, at, function() { if (lights) hoverBar.menuOpen = false },
                                        shown.reactions ? quickSlot : null)
    }

    function pickReaction(glyph) {
        const bar = hoverBar
        bar.held = true
        Emoji.pickReaction(glyph, rowItem.presentChoiceOf(rowItem.key), function() {
            try { bar.held = false } catch (gone) {}
        })
    }

    // The present choice of the row `id` (the row may show another message
    // while a popover opened for it is open).
    function presentChoiceOf(id) {
        const f = rowItem.facade
        return function() {
            if (!f)
                return null
            f.choiceRevision
            return f.choiceOf(id)
        }
    }

    SystemMessageRow {
        id: system
        objectName: "channel-system-line"
        visible: rowItem.isSystem && !!rowItem.row.systemText
        y: 4
        width: parent.width
        text: rowItem.row.systemText || ""
        icon: "robot"
    }

    Rectangle {
        objectName: "channel-highlight"
        visible: !rowItem.isSystem && rowItem.row.highlighted === true
        anchors.fill: parent
        color: Qt.rgba(Theme.colors.accentSoft.r, Theme.colors.accentSoft.g, Theme.colors.accentSoft.b, 0.45)
        Rectangle {
            objectName: "channel-highlight-bar"
            width: 2
            height: parent.height
            color: Theme.colors.accent
        }
    }

    Rectangle {
        visible: rowItem.lit
        anchors.fill: parent
        color: Theme.colors.hover
    }

    // The ground and the strip of a pointer over the row.
    MessageHoverBar {
        id: hoverBar
        visible: !rowItem.isSystem && !rowItem.isPrivate
        width: parent.width
        height: rowItem.height
        hoverable: rowItem.facade.wide && !rowItem.deleted
        barAtStart: false
        actions: function() { return rowItem.actions() }
        onMore: (button) => rowItem.showMenu(button, null)
    }

    ChannelPrivateAnswer {
        id: privateFrame
        visible: rowItem.isPrivate
        width: parent.width
        height: rowItem.height
        sidePadding: rowItem.sidePadding
        dismiss: function() { rowItem.facade.dismissPrivateAnswer(rowItem.key) }
    }

    ContextMenuRegion {
        objectName: "channel-menu-region"
        anchors.fill: parent
        opensOnLongPress: true
        menuAction: rowItem.isSystem || rowItem.deleted || rowItem.isPrivate ? null
                                                                              : function(at) { rowItem.showMenu(rowItem, at) }
    }

    // A click on a failed message that may go again sends it again.
    MouseArea {
        objectName: "channel-retry-area"
        anchors.fill: parent
        enabled: !rowItem.isSystem && rowItem.row.failed === true && rowItem.row.retryable === true
        visible: enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: rowItem.facade.retryRow(rowItem.key)
    }

    Column {
        id: column
        objectName: "channel-body"
        visible: !rowItem.isSystem
        x: rowItem.sidePadding + (rowItem.isPrivate ? 8 : 0)
        y: rowItem.bodyTop
        width: rowItem.width - 2 * rowItem.sidePadding - (rowItem.isPrivate ? 16 : 0)
        spacing: 2
        opacity: rowItem.row.pending === true ? 0.62 : 1

        StyledText {
            objectName: "channel-used-line"
            visible: !!rowItem.row.usedLine
            x: rowItem.textIndent
            width: parent.width - x
            textStyle: "small"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
            text: rowItem.row.usedLine || ""
        }

        Loader {
            objectName: "channel-quote"
            active: !!rowItem.row.quote
            visible: active
            x: rowItem.textIndent
            sourceComponent: Component {
                ReplyQuote {
                    quote: rowItem.row.quote
                    maxWidth: column.width - rowItem.textIndent
                    onActivated: rowItem.facade.revealQuoted(rowItem.row.quote.targetId)
                }
            }
        }

        Row {
            width: parent.width
            FaceGutter {
                userId: rowItem.row.senderId || ""
                name: rowItem.row.name || ""
                showFace: rowItem.startsGroup
            }
            Column {
                id: body
                width: parent.width - rowItem.textIndent
                spacing: 2

                Row {
                    objectName: "channel-head"
                    visible: rowItem.startsGroup
                    spacing: 6
                    StyledText {
                        objectName: "channel-name"
                        text: rowItem.row.name || ""
                        textStyle: "body"
                        font.pixelSize: 13
                        weight: 500
                        color: Theme.colors.text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        width: Math.min(implicitWidth, body.width - 120)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    BotTag {
                        visible: rowItem.row.bot === true
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    MessageTime {
                        objectName: "channel-time"
                        visible: !!rowItem.row.time
                        time: rowItem.row.time || new Date(0)
                        mark: rowItem.row.edited === true ? ChannelTexts.edited : ""
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }

                Row {
                    objectName: "channel-forwarded"
                    visible: rowItem.row.forwarded === true
                    spacing: 4
                    KIcon { name: "forward"; size: 14; color: Theme.colors.textMuted; anchors.verticalCenter: parent.verticalCenter }
                    StyledText { text: ChannelTexts.forwarded; textStyle: "small"; color: Theme.colors.textMuted }
                }

                Row {
                    objectName: "channel-deleted"
                    visible: rowItem.deleted
                    spacing: 6
                    KIcon { name: "block"; size: 16; color: Theme.colors.textMuted; anchors.verticalCenter: parent.verticalCenter }
                    StyledText {
                        objectName: "channel-deleted-text"
                        text: rowItem.row.deletedText || ""
                        textStyle: "body"
                        color: Theme.colors.textMuted
                    }
                }

                Row {
                    objectName: "channel-unreadable"
                    visible: !rowItem.deleted && rowItem.row.unreadable === true
                    spacing: 6
                    KIcon { name: "warning"; size: 16; color: Theme.colors.danger; anchors.verticalCenter: parent.verticalCenter }
                    StyledText { text: ChannelTexts.unreadable; textStyle: "body"; color: Theme.colors.danger }
                }

                Loader {
                    objectName: "channel-picture-slot"
                    active: !rowItem.deleted && !!rowItem.row.picture
                    visible: active
                    sourceComponent: Component {
                        ChannelPictureTile {
                            picture: rowItem.row.picture
                            onDownload: rowItem.facade.downloadPicture(rowItem.key)
                            onRetry: rowItem.facade.retryRow(rowItem.key)
                            onCancelUpload: rowItem.facade.cancelUpload(rowItem.key)
                            onOpen: rowItem.facade.openPicture(rowItem.key)
                        }
                    }
                }

                Flow {
                    visible: !rowItem.deleted && rowItem.row.unreadable !== true
                    width: body.width
                    spacing: 6
                    StyledText {
                        objectName: "channel-text"
                        text: rowItem.row.text || ""
                        textFormat: Text.PlainText
                        textStyle: "body"
                        color: Theme.colors.text
                        wrapMode: Text.Wrap
                        width: Math.min(implicitWidth, body.width)
                    }
                    StyledText {
                        objectName: "channel-edited"
                        visible: !rowItem.startsGroup && rowItem.row.edited === true
                        text: ChannelTexts.edited
                        textStyle: "small"
                        color: Theme.colors.textMuted
                    }
                    KBusyIndicator {
                        objectName: "channel-pending"
                        visible: rowItem.row.pending === true
                        running: visible
                        size: 12
                    }
                }

                ReactionChips {
                    id: chips
                    objectName: "channel-reactions"
                    width: body.width
                    visible: choice !== null
                    choice: rowItem.choice && rowItem.choice.tallyCount > 0 ? rowItem.choice : null
                    nameOf: function(id) { return rowItem.facade.nameOf(id) }
                    addAction: function(chip) { Emoji.pickFromPicker(chip, rowItem.presentChoiceOf(rowItem.key)) }
                }

                Row {
                    objectName: "channel-failed"
                    visible: rowItem.row.failed === true
                    spacing: 4
                    KIcon { name: "error_outline"; size: 14; color: Theme.colors.danger; anchors.verticalCenter: parent.verticalCenter }
                    StyledText {
                        objectName: "channel-failed-text"
                        text: rowItem.row.retryable === true ? ChannelTexts.notSentRetry : ChannelTexts.notSent
                        textStyle: "small"
                        color: Theme.colors.danger
                    }
                }
            }
        }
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
