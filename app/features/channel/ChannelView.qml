import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread
import Kavru.Channel

// The body of a text channel: placeholder rows while it loads (after a
// short wait), the failure with its retry, or the list (newest at the
// bottom) under the bar of a failed action; then the composer, or the line
// saying that this channel takes no messages from the user.
Item {
    id: view
    objectName: "channel-view"
    required property ChannelViewFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: list
    readonly property real sidePadding: view.facade.wide ? 24 : 12

    // In front of the user: shown in the focused window. Each time it comes
    // there, the channel's read position may move.
    readonly property bool inFront: view.visible && view.Window.active
    onInFrontChanged: if (inFront) view.facade.cameOnScreen()

    Connections {
        target: view.facade
        function onToast(text) { Surfaces.showToast(view, text, false, "channel-toast") }
        function onRevealAt(index, key) {
            Qt.callLater(function() { jump.show(list, index, key) })
        }
        function onScrollToNewest() { list.positionViewAtBeginning() }
        function onFocusComposer() { if (composerLoader.item && composerLoader.item.field) composerLoader.item.field.forceActiveFocus() }
    }

    ThreadJump {
        id: jump
        objectName: "channel-jump"
        reducedMotion: Theme.reducedMotion
    }

    Item {
        id: messageArea
        anchors.top: parent.top
        anchors.bottom: popupArea.top
        width: parent.width

        SkeletonRows {
            objectName: "channel-skeleton"
            visible: view.facade.phase === "loading"
            width: parent.width
            count: view.facade.skeletonRows
            dense: view.facade.wide
            delay: 250
        }

        EmptyState {
            objectName: "channel-failure"
            visible: view.facade.phase === "failed"
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * view.sidePadding, 420)
            title: ChannelTexts.couldNotLoad
            body: view.facade.failureText
            KButton {
                objectName: "channel-try-again"
                text: ChannelTexts.tryAgain
                onClicked: view.facade.reload()
            }
        }

        NoticeBar {
            id: complaint
            objectName: "channel-complaint"
            visible: view.facade.phase === "ready" && view.facade.complaint.length > 0
            width: parent.width
            icon: "cloud_off"
            text: view.facade.complaint
        }

        Column {
            objectName: "channel-empty"
            visible: view.facade.phase === "ready" && view.facade.empty
            anchors.centerIn: parent
            spacing: 12
            ThreadSignalBubble {
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "text"
            }
            StyledText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: ChannelTexts.noMessages
                textStyle: "body"
                color: Theme.colors.textMuted
            }
        }

        // Below the newest row: the user's commands in flight, in the order
        // they were sent.
        Column {
            id: askerLines
            objectName: "channel-asker-lines"
            visible: view.facade.phase === "ready"
            anchors.bottom: parent.bottom
            width: parent.width
            Repeater {
                model: view.facade.askerLines
                AskerLineRow {
                    required property var modelData
                    width: messageArea.width
                    line: modelData
                    sidePadding: view.sidePadding
                    onDismissed: (key) => view.facade.dismissAskerLine(key)
                }
            }
        }

        ListView {
            id: list
            objectName: "channel-list"
            visible: view.facade.phase === "ready" && !view.facade.empty
            anchors.top: complaint.visible ? complaint.bottom : parent.top
            anchors.bottom: askerLines.top
            width: parent.width
            clip: true
            verticalLayoutDirection: ListView.BottomToTop
            model: view.facade.rows
            reuseItems: true
            cacheBuffer: 400
            delegate: ChannelMessageRow {
                facade: view.facade
                sidePadding: view.sidePadding
                lit: jump.litId === key
            }
            // Above the oldest row: the mark of older rows loading, then the
            // start of the channel.
            footer: Item {
                width: list.width
                height: start.height + (view.facade.loadingOlder ? 30 : 0) + 24
                ThreadSignalBubble {
                    id: start
                    objectName: "channel-start"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 8
                    kind: "text"
                }
                KBusyIndicator {
                    objectName: "channel-older-loading"
                    visible: view.facade.loadingOlder
                    running: visible
                    size: 18
                    lineWidth: 2
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                }
            }
            // Pages come 200 px before either end.
            onContentYChanged: view.pageIfNear()
            onContentHeightChanged: view.pageIfNear()
        }
    }

    function followCaret(composer) {
        const field = composer.field
        // Not while the field takes the controller's own text and caret.
        if (field.syncing || field.text !== composer.controller.text)
            return
        if (field.selectionStart === field.selectionEnd)
            composer.controller.setValue(field.text, field.cursorPosition, field.cursorPosition)
        else
            composer.controller.setValue(field.text, field.selectionStart, field.selectionEnd)
    }

    function focusField() {
        if (composerLoader.item && composerLoader.item.field)
            composerLoader.item.field.forceActiveFocus()
    }

    function pageIfNear() {
        if (!list.visible || list.height <= 0)
            return
        // Bottom-to-top: the oldest end is where the content starts.
        if (list.contentY - list.originY <= 200)
            view.facade.nearOldest()
        if (!jump.scrolling && (list.originY + list.contentHeight) - (list.contentY + list.height) <= 200)
            view.facade.nearNewest()
    }

    // Between the list and the writing area: the slash menu, then the
    // mention picker; each shows only while it has rows.
    Column {
        id: popupArea
        objectName: "channel-popups"
        x: view.sidePadding
        width: parent.width - 2 * x
        anchors.bottom: composerArea.top
        spacing: 4
        bottomPadding: slashMenu.visible || mentionPicker.visible ? 4 : 0

        SlashMenu {
            id: slashMenu
            visible: view.facade.popups.slashShown
            width: parent.width
            height: visible ? implicitHeight : 0
            items: view.facade.popups.slashItems
            highlight: view.facade.popups.slashHighlight
            hoverAction: function(row) { view.facade.popups.hoverSlash(row) }
            pickAction: function(row) { view.facade.popups.pickSlash(row) }
        }
        MentionPicker {
            id: mentionPicker
            visible: view.facade.popups.mentionShown
            width: Math.min(parent.width, 420)
            height: visible ? implicitHeight : 0
            items: view.facade.popups.mentionItems
            highlight: view.facade.popups.mentionHighlight
            hoverAction: function(index) { view.facade.popups.hoverMention(index) }
            pickAction: function(index) { view.facade.popups.pickMention(index) }
        }
    }

    Item {
        id: composerArea
        anchors.bottom: parent.bottom
        width: parent.width
        height: composerLoader.item ? composerLoader.item.implicitHeight + 8 : 0

        Loader {
            id: composerLoader
            x: view.sidePadding
            width: parent.width - 2 * x
            sourceComponent: view.facade.phase !== "ready" ? null
                             : view.facade.popups.form ? commandForm
                             : view.facade.maySend ? composer : cannotSend
        }
    }

    Component {
        id: cannotSend
        StyledText {
            objectName: "channel-cannot-send"
            width: composerArea.width - 2 * view.sidePadding
            horizontalAlignment: Text.AlignHCenter
            textStyle: "body"
            color: Theme.colors.textMuted
            text: ChannelTexts.cannotSend
        }
    }

    Component {
        id: composer
        DesignComposer {
            id: designComposer
            objectName: "channel-composer"
            width: composerArea.width - 2 * view.sidePadding
            controller: view.facade.composer.controller
            hint: view.facade.hints.length > 0 ? view.facade.hints[0] : ""
            shorterHints: view.facade.hints.slice(1)
            dense: view.facade.wide
            sendsEmpty: view.facade.composer.sendsEmpty
            showAttach: view.facade.attachOffered
            attachKey: "channel-attach-button"
            attachTooltip: ChannelTexts.attachPhoto
            attachBadge: "lock"
            attachBadgeKey: "channel-attach-lock"
            bar: view.facade.composer.editing ? editingBar : (view.facade.replyQuote ? replyBar : null)
            escapeAction: view.facade.composer.editing ? function() { view.facade.composer.endEdit() } : null
            arrowUpAction: view.facade.composer.editing ? null : function() { return view.facade.composer.editLast() }
            onSendRequested: view.facade.composer.send()
            onAttachRequested: view.facade.attachPhoto()
            onTyped: view.facade.composer.typed()
            // The slash menu first, then the mention picker, then the field.
            keyFilter: function(event) { return view.facade.popups.composerKey(event.key) }
            // The caret or selection moving by itself (arrows, clicks) reaches
            // the controller, which the mention picker follows.
            Connections {
                target: designComposer.field
                function onCursorPositionChanged() { view.followCaret(designComposer) }
                function onSelectionStartChanged() { view.followCaret(designComposer) }
                function onSelectionEndChanged() { view.followCaret(designComposer) }
            }
        }
    }

    Component {
        id: commandForm
        CommandForm {
            objectName: "command-form"
            width: composerArea.width - 2 * view.sidePadding
            facade: view.facade.popups.form
            wide: view.facade.wide
            maxHeight: view.height * 0.6
            // The composer comes back with the focus.
            Component.onDestruction: Qt.callLater(view.focusField)
        }
    }

    Component {
        id: editingBar
        EditingBar {
            onClosed: view.facade.composer.endEdit()
        }
    }

    Component {
        id: replyBar
        ReplyBar {
            quote: view.facade.replyQuote
            onCancelled: view.facade.composer.cancelReply()
        }
    }
}
