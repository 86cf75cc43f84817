import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Emoji
import Kavru.Account
import Kavru.Thread
import Kavru.MediaViews
import Kavru.Shell
import Kavru.Chat

// The body of one conversation: the thread (newest at the bottom), the
// jump to the latest message, and the composer or the line that stands in
// its place.
Item {
    id: view
    objectName: "chat-view"
    required property ChatViewFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: thread
    // The room between the window's sides and the rows and the composer.
    readonly property real sidePadding: view.facade.wide ? 24 : 12

    Connections {
        target: view.facade
        function onToast(text, failure) { Surfaces.showToast(view, text, failure, failure ? "chat-failure" : "chat-notice") }
        function onRevealAt(index, messageId) {
            // Once the list has the rows the reveal may just have loaded.
            Qt.callLater(function() { jump.show(thread, index, messageId) })
        }
        function onScrollToNewest() {
            if (Theme.reducedMotion) {
                latestScroll.stop()
                thread.positionViewAtBeginning()
            } else {
                // Bottom-to-top: the newest end lies where the content ends.
                latestScroll.start(thread, thread.originY + thread.contentHeight - thread.height)
            }
        }
        function onFocusComposer() { if (composerLoader.item) composerLoader.item.field.forceActiveFocus() }
    }

    // The reader's place is told again once the rows changed under a list
    // that stands still: a place told while the window was moving is not
    // kept, and a list resting at its top would otherwise wait for ever.
    Connections {
        target: view.facade.rows
        function onRowsInserted() { Qt.callLater(view.reportScroll) }
        function onRowsRemoved() { Qt.callLater(view.reportScroll) }
        function onModelReset() { Qt.callLater(view.reportScroll) }
    }

    // Ctrl+V with a picture on the clipboard opens the preview with it as
    // "pasted.png"; the key still reaches the focused field, which pastes
    // text as ever. The door is off while the chat is hidden or a dialog or
    // sheet covers it. Files dropped on the chat are not taken.
    ClipboardPasteDoor {
        objectName: "chat-paste-door"
        anchors.fill: parent
        images: view.facade.clipboardImages
        onImagePasted: (file) => view.facade.pasted(file)
    }

    // The way back to the newest message: 260 ms on the design clock, on
    // the curve (0.2, 0, 0.2, 1). The list only estimates the rows it has
    // not made yet, so the run ends exactly at the newest one.
    ClockedScroll {
        id: latestScroll
        objectName: "chat-latest-scroll"
        onRunningChanged: if (!running) thread.positionViewAtBeginning()
    }

    // Centres a message the reader followed a quote to, then lights it for
    // a moment (on the design's clock).
    ThreadJump {
        id: jump
        objectName: "chat-jump"
        reducedMotion: Theme.reducedMotion
    }

    Column {
        id: head
        width: parent.width
        NoticeLine {
            objectName: "predates-device-line"
            visible: view.facade.predatesDevice
            width: parent.width
            text: ChatTexts.predatesDevice
        }
    }

    Item {
        id: threadArea
        anchors.top: head.bottom
        anchors.bottom: composerArea.top
        width: parent.width

        SkeletonRows {
            objectName: "chat-skeleton"
            visible: view.facade.loading
            width: parent.width
            count: view.facade.skeletonRows
            delay: 250
        }

        KText {
            objectName: "chat-empty"
            visible: view.facade.empty
            anchors.centerIn: parent
            color: Theme.colors.textMuted
            text: ChatTexts.noMessages
        }

        // Text selection across the messages; none on a compact window.
        ThreadSelectionArea {
            id: selectionArea
            anchors.fill: parent
            anchors.leftMargin: view.sidePadding
            anchors.rightMargin: view.sidePadding
            anchors.bottomMargin: 8
            list: thread
            selecting: !Surfaces.isCompactAt(view)
            Component.onCompleted: view.feedSelection()

            // A finger or pen tap or drag on the thread puts the keyboard away.
            ThreadKeyboardDismissal {
                objectName: "chat-keyboard-dismissal"
                anchors.fill: parent

                ListView {
                    id: thread
                    objectName: "chat-thread"
                    visible: !view.facade.loading && !view.facade.empty
                    anchors.fill: parent
                    clip: true
                    verticalLayoutDirection: ListView.BottomToTop
                    model: view.facade.rows
                    reuseItems: true
                    cacheBuffer: 400
                    onContentYChanged: view.reportScroll()
                    onHeightChanged: view.reportScroll()
                    delegate: ChatMessageRow {
                        facade: view.facade
                        maxWidth: {
                            view.facade.wide  // the rule changes with the layout
                            return view.facade.maxWidthFor(thread.width)
                        }
                        lit: jump.litId === key
                        threadSelection: selectionArea.selecting ? selectionArea.selection : null
                    }
                    footer: Item {
                        width: thread.width
                        height: view.facade.atStart ? signal.height + 24 : 48
                        ThreadSignalBubble {
                            id: signal
                            objectName: "chat-protection-line"
                            visible: view.facade.atStart
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 8
                            kind: "directOrGroup"
                        }
                    }
                }
            }
        }

        KFloatingButton {
            objectName: "jump-to-latest"
            visible: view.facade.showJump && thread.visible
            iconName: "arrow_downward"
            hoverLabel: ChatTexts.jumpToLatest
            anchors.right: parent.right
            anchors.rightMargin: view.facade.wide ? 24 : 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            onClicked: view.facade.jumpToLatest()
        }
    }

    // Tab and Shift+Tab go through what takes the keyboard in the thread
    // (photo and file tiles, senders that open) in the order the rows stand
    // on screen, not in the order the list happened to make its rows, and
    // the composer follows the newest of them.
    Shortcut {
        sequences: ["Tab"]
        enabled: view.inThread(view.Window.activeFocusItem)
        onActivated: view.stepThreadFocus(true)
    }
    Shortcut {
        sequences: ["Backtab", "Shift+Tab", "Shift+Backtab"]
        enabled: view.inThread(view.Window.activeFocusItem) || view.opensComposer(view.Window.activeFocusItem)
        onActivated: view.stepThreadFocus(false)
    }

    function inThread(item) {
        for (let at = item; at; at = at.parent)
            if (at === thread)
                return true
        return false
    }

    // The first control of the composer's area: Shift+Tab there goes into the thread.
    function opensComposer(item) {
        return item !== null && item !== undefined && view.focusablesIn(composerArea)[0] === item
    }

    // What takes the keyboard under `item`, in tab order.
    function focusablesIn(item) {
        const out = []
        const walk = function(at) {
            if (!at.visible || !at.enabled)
                return
            if (at.activeFocusOnTab)
                out.push(at)
            for (let i = 0; i < at.children.length; ++i)
                walk(at.children[i])
        }
        walk(item)
        return out
    }

    // The thread's row holding `item`, or null.
    function rowOf(item) {
        for (let at = item; at; at = at.parent)
            if (at.parent === thread.contentItem)
                return at
        return null
    }

    // Focuses `item` of a row and scrolls the thread to show it whole (its
    // top when it is taller than the thread). The list only estimates the
    // rows it has not made yet and places its rows anew as it makes them, so
    // the item is kept in view until the reader moves the list or the focus
    // goes elsewhere.
    property Item keptInView: null
    function focusInThread(item, reason) {
        item.forceActiveFocus(reason)
        view.keptInView = item
        view.showWhole(item)
    }

    function showWhole(item) {
        thread.forceLayout()
        const top = item.mapToItem(thread, 0, 0).y
        const bottom = top + item.height
        if (top < 0)
            thread.contentY += top
        else if (bottom > thread.height)
            thread.contentY += Math.min(top, bottom - thread.height)
    }

    function keepInView() {
        const item = view.keptInView
        if (item && item.activeFocus && view.inThread(item))
            view.showWhole(item)
        else
            view.keptInView = null
    }
    Connections {
        target: thread
        function onOriginYChanged() { if (view.keptInView) Qt.callLater(view.keepInView) }
        function onContentHeightChanged() { if (view.keptInView) Qt.callLater(view.keepInView) }
        function onMovementStarted() { view.keptInView = null }
    }

    function stepThreadFocus(forward) {
        const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason
        const current = view.Window.activeFocusItem
        const row = view.rowOf(current)
        if (row) {
            const inRow = view.focusablesIn(row)
            const at = inRow.indexOf(current)
            const next = at + (forward ? 1 : -1)
            if (at >= 0 && next >= 0 && next < inRow.length) {
                view.focusInThread(inRow[next], reason)
                return
            }
        }
        // The next row that has something, newest at the bottom: Tab goes
        // down (towards index 0), Shift+Tab up; from the composer the newest.
        const step = forward ? -1 : 1
        for (let i = view.facade.nextKeyRow(row ? row.index : -1, step); i >= 0; i = view.facade.nextKeyRow(i, step)) {
            thread.positionViewAtIndex(i, ListView.Contain)
            const shown = thread.itemAtIndex(i)
            const items = shown ? view.focusablesIn(shown) : []
            if (items.length > 0) {
                view.focusInThread(items[forward ? 0 : items.length - 1], reason)
                return
            }
        }
        // Past the newest the composer comes; past the oldest (or with
        // nothing in the thread) whatever stands before it on the page.
        const composerFirst = forward ? view.focusablesIn(composerArea)[0] : undefined
        if (composerFirst) {
            composerFirst.forceActiveFocus(reason)
            return
        }
        let other = current
        for (let guard = 0; guard < 10000; ++guard) {
            other = other.nextItemInFocusChain(forward)
            if (!other || other === current)
                return
            if (!view.inThread(other)) {
                other.forceActiveFocus(reason)
                return
            }
        }
    }

    function feedSelection() {
        view.facade.feedSelection(selectionArea.selection)
    }
    Connections {
        target: view.facade
        function onSelectableChanged() { view.feedSelection() }
    }

    function reportScroll() {
        // Bottom-to-top: the newest end lies where the content ends.
        const distance = (thread.originY + thread.contentHeight) - (thread.contentY + thread.height)
        view.facade.scrolled(Math.max(0, distance))
        const first = thread.indexAt(thread.width / 2, thread.contentY + thread.height - 1)
        const last = thread.indexAt(thread.width / 2, thread.contentY + 1)
        if (first >= 0 && last >= 0)
            view.facade.shown(first, last)
    }

    Item {
        id: composerArea
        anchors.bottom: parent.bottom
        width: parent.width
        height: composerLoader.item ? composerLoader.item.implicitHeight + 8 : 0

        Loader {
            id: composerLoader
            x: view.facade.composerArea === "composer" ? view.sidePadding : 0
            width: parent.width - 2 * x
            sourceComponent: view.facade.composerArea === "deleted" ? cannotReply
                           : view.facade.composerArea === "blocked" ? blockedBanner : composer
        }
    }

    Component {
        id: cannotReply
        KText {
            objectName: "cannot-reply-line"
            width: composerArea.width
            horizontalAlignment: Text.AlignHCenter
            color: Theme.colors.textMuted
            text: ChatTexts.cannotReply
        }
    }

    Component {
        id: blockedBanner
        BlockedBanner {
            objectName: "chat-blocked-banner"
            width: composerArea.width
            userId: view.facade.peerId
            // The name the person was blocked under, as the block list knows
            // it (a display name is not a username).
            username: {
                const person = AccountBlocks.revision >= 0 ? AccountBlocks.person(view.facade.peerId) : null
                return person && person.username ? person.username : ""
            }
            wide: view.facade.wide
        }
    }

    Component {
        id: composer
        DesignComposer {
            id: designComposer
            objectName: "chat-composer"
            width: composerArea.width
            controller: view.facade.composer.controller
            hint: view.facade.hint
            shorterHints: view.facade.shorterHints
            notice: view.facade.notice
            dense: view.facade.wide
            sendsEmpty: view.facade.composer.sendsEmpty
            showAttach: view.facade.attachOffered
            attachTooltip: ChatTexts.attach
            bar: view.facade.composer.editing ? editingBar : (view.facade.replyQuote ? replyBar : null)
            // Held (dimmed, no sends) while 500 or more messages wait to go out.
            enabled: !view.facade.composer.outboxFull
            // Shift+Tab from the field, when it is the composer's first control.
            keyFilter: function(event) {
                const back = event.key === Qt.Key_Backtab || (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))
                if (!back || !view.opensComposer(designComposer.field))
                    return false
                view.stepThreadFocus(false)
                return true
            }
            // Escape is the composer's only while an edit is open (it ends
            // it); otherwise it goes on to what encloses the chat. ArrowUp
            // opens the newest own message only while no edit is open.
            escapeAction: view.facade.composer.editing ? function() { view.facade.composer.endEdit() } : null
            arrowUpAction: view.facade.composer.editing ? null : function() { return view.facade.composer.editLast() }
            onSendRequested: { if (!view.facade.composer.outboxFull) view.facade.composer.send() }
            onTyped: view.facade.composer.typed()
            onAttachRequested: view.showAttachSheet()
            onEmojiRequested: (button) => Emoji.showEmojiPicker(button, designComposer.emojiInserter())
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

    // The sources as a sheet (a dialog on a medium window) at most 380 wide;
    // dismissing it does nothing.
    function showAttachSheet() {
        return Surfaces.showAdaptiveSheet(view, Surfaces.actionSheetBody,
                                          { properties: { verbs: view.attachVerbs() }, maxWidth: 380, scrollable: false },
                                          function(verb) { if (verb && typeof verb.action === "function") verb.action() })
    }

    function attachVerbs() {
        const all = [{ label: ChatTexts.library, icon: "photo_library", key: "attach-library", destructive: false,
                       source: "library" },
                     { label: ChatTexts.camera, icon: "photo_camera", key: "attach-camera", destructive: false,
                       source: "camera" },
                     { label: ChatTexts.file, icon: "attach_file", key: "attach-file", destructive: false,
                       source: "file" }]
        const out = []
        for (const verb of all) {
            if (!view.facade.offersSource(verb.source))
                continue
            const source = verb.source
            out.push({ label: verb.label, icon: verb.icon, key: verb.key, destructive: false,
                       action: function() { view.facade.attach(source) } })
        }
        return out
    }
}
