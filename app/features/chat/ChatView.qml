import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Emoji
import Kavru.Account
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
    property string litKey: ""
    // The room between the window's sides and the rows and the composer.
    readonly property real sidePadding: view.facade.wide ? 24 : 12

    Connections {
        target: view.facade
        function onToast(text, failure) { Surfaces.showToast(view, text, failure, failure ? "chat-failure" : "chat-notice") }
        function onRevealAt(index, messageId) {
            Qt.callLater(function() {
                thread.positionViewAtIndex(index, ListView.Center)
                view.litKey = messageId
                unlight.restart()
            })
        }
        function onScrollToNewest() { thread.positionViewAtBeginning() }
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

    Timer {
        id: unlight
        interval: 1600
        onTriggered: view.litKey = ""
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
                    maxWidth: view.facade.maxWidthFor(thread.width)
                    lit: view.litKey === key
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

    function feedSelection() {
        selectionArea.selection.setRows(view.facade.selectableKeys, view.facade.selectableTexts)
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
            username: view.facade.peerName
            wide: view.facade.wide
        }
    }

    Component {
        id: composer
        DesignComposer {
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
            escapeAction: function() { if (view.facade.composer.editing) view.facade.composer.endEdit() }
            arrowUpAction: function() { return view.facade.composer.editing ? false : view.facade.composer.editLast() }
            onSendRequested: { if (!view.facade.composer.outboxFull) view.facade.composer.send() }
            onTyped: view.facade.composer.typed()
            onAttachRequested: Surfaces.showRowActions(view, view.attachVerbs(), {}, null)
            onEmojiRequested: (button) => Emoji.showEmojiPicker(button, function(picked) { insertEmoji(picked) })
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
        ComposerBar {
            objectName: "reply-bar"
            text: view.facade.replyQuote ? ((view.facade.replyQuote.authorLabel || "") + " · " + (view.facade.replyQuote.text || "")) : ""
            onClosed: view.facade.composer.cancelReply()
        }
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
