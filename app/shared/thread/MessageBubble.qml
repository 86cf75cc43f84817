import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread

// One stored message of a direct or group conversation: the text with its
// stamp, edited mark and delivery icon, the sender's name and face, the
// forwarded label, the quoted message, the failed and deleted lines, the
// attachment tile and the reactions under it. It decides nothing of the
// thread: everything comes from `row` and the inputs below.
Item {
    id: bubble
    objectName: "message-bubble-" + (row ? row.id : "")

    required property var row
    property real maxWidth: 560
    property bool wide: true
    property bool readReceipts: false
    // The chips under the bubble (ReactionChips made by the thread), or null.
    property Item reactions: null
    // The thread's text selection the body takes part in, or null.
    property ThreadSelection threadSelection: null
    // RowAction entries appended to the attachment tile's menu, or a
    // function giving them when the menu opens.
    property var attachmentActions: []
    // Hovering a mention chip names the member's handle (desktop surfaces).
    property bool handleTooltips: wide
    // function(userId, at): opens a mentioned member's card; null where no
    // card can open.
    property var openMember: null

    signal retry()
    signal cancelUpload()
    signal senderClicked(var at)
    signal quoteClicked(string messageId)
    // A stored photo or video of the attachment tile was tapped.
    signal openViewer(string kind, string file, real aspect, string fileName)

    readonly property bool mine: row.mine
    readonly property bool failed: row.failed
    readonly property bool deleted: row.deleted
    readonly property bool hasAttachment: !deleted && !row.unreadable && row.attachment !== null && row.attachment !== undefined
    readonly property bool hasReply: row.reply !== null && row.reply !== undefined
    readonly property color surface: mine ? Theme.colors.bubbleMine : Theme.colors.bubbleTheirs
    readonly property color ink: mine ? Theme.colors.bubbleMineText : Theme.colors.bubbleTheirsText
    readonly property var corners: ThreadSupport.corners(mine, row.startsRun, row.endsRun)
    readonly property real bodySize: wide ? 14 : 15
    readonly property real bodyLine: wide ? 19 : 20
    // The text as read: the mention runs' words where the row has them.
    readonly property string words: row.mentions && row.mentions.length > 0
                                    ? row.mentions.map(run => run.text).join("") : row.content
    readonly property bool showsNameSlot: !mine && row.showSender && (row.senderLabel.trim().length > 0 || row.labelsLoading)

    width: maxWidth
    implicitWidth: maxWidth
    implicitHeight: frame.height

    onReactionsChanged: if (reactions) reactions.parent = chipsPlace

    Row {
        id: frame
        anchors.right: bubble.mine ? parent.right : undefined
        anchors.left: bubble.mine ? undefined : parent.left
        layoutDirection: Qt.LeftToRight

        SenderDoor {
            id: faceDoor
            visible: bubble.row.hasGutter
            live: bubble.row.senderOpens && bubble.row.showSender
            width: 42
            height: 32
            onOpen: (at) => bubble.senderClicked(at)
            FaceGutter {
                objectName: "message-face"
                userId: bubble.row.senderId
                name: bubble.row.faceName
                showFace: bubble.row.showSender
            }
        }

        Column {
            id: stack
            spacing: 4
            readonly property real room: bubble.maxWidth - (bubble.row.hasGutter ? 42 : 0)

            Loader {
                id: body
                anchors.right: bubble.mine ? parent.right : undefined
                sourceComponent: bubble.deleted ? deletedLine : bubble.hasAttachment ? attachmentRoute : textBubble
            }
            Item {
                id: chipsPlace
                visible: bubble.reactions !== null
                anchors.right: bubble.mine ? parent.right : undefined
                width: bubble.reactions ? bubble.reactions.implicitWidth : 0
                height: bubble.reactions ? bubble.reactions.implicitHeight : 0
            }
        }
    }

    // The name above a peer's message in a group, or its placeholder.
    Component {
        id: nameSlot
        Item {
            implicitHeight: Math.max(18, name.visible ? name.implicitHeight : 12)
            implicitWidth: name.visible ? name.implicitWidth : 92
            SenderDoor {
                id: name
                visible: bubble.row.senderLabel.trim().length > 0
                live: bubble.row.senderOpens
                onOpen: (at) => bubble.senderClicked(at)
                UserName {
                    objectName: "message-sender-name"
                    userId: bubble.row.senderId
                    fallbackName: bubble.row.senderLabel
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.colors.accentText
                }
            }
            Rectangle {
                objectName: "sender_label_skeleton"
                visible: !name.visible
                anchors.verticalCenter: parent.verticalCenter
                width: 92; height: 12; radius: 8
                color: Theme.colors.textFaint
                opacity: 0.18
            }
        }
    }

    Component {
        id: quoteView
        ReplyQuote {
            quote: bubble.row.reply
            maxWidth: stack.room - 20
            onActivated: bubble.quoteClicked(bubble.row.reply.targetId)
        }
    }

    Component {
        id: textBubble
        Item {
            id: textBox
            implicitWidth: column.implicitWidth + 20
            implicitHeight: column.implicitHeight + 12
            Accessible.role: bubble.failed && bubble.row.retryable ? Accessible.Button : Accessible.StaticText
            Accessible.name: bubble.words

            BubbleShape {
                anchors.fill: parent
                fill: bubble.surface
                stroke: Theme.colors.danger
                strokeWidth: bubble.failed ? 1 : 0
                topLeft: bubble.corners.topStart
                topRight: bubble.corners.topEnd
                bottomLeft: bubble.corners.bottomStart
                bottomRight: bubble.corners.bottomEnd
            }

            Column {
                id: column
                x: 10
                y: 6
                spacing: 2
                Loader { active: bubble.showsNameSlot; visible: active; sourceComponent: nameSlot }
                Loader { active: bubble.row.forwarded === true; visible: active; sourceComponent: ForwardedLabel {} }
                Loader {
                    active: bubble.hasReply
                    visible: active
                    sourceComponent: quoteView
                }
                Loader {
                    sourceComponent: bubble.row.unreadable ? unreadableBody : bubble.failed ? plainBody : stampedBody
                }
                Loader {
                    active: bubble.failed
                    visible: active
                    sourceComponent: failedLine
                }
            }

            TapHandler {
                enabled: bubble.failed && bubble.row.retryable
                onTapped: bubble.retry()
            }
        }
    }

    Component {
        id: unreadableBody
        Row {
            objectName: "message-unreadable"
            spacing: 6
            KIcon { name: "warning"; size: 16; color: Theme.colors.danger; anchors.verticalCenter: parent.verticalCenter }
            KText {
                text: ThreadTexts.unreadable
                color: Theme.colors.danger
                font.pixelSize: bubble.bodySize
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Component {
        id: plainBody
        LinkText {
            content: bubble.row.content
            mentions: bubble.row.mentions || []
            handleTooltips: bubble.handleTooltips
            openMember: bubble.openMember
            color: bubble.ink
            pixelSize: bubble.bodySize
            lineHeightPx: bubble.bodyLine
            threadSelection: bubble.threadSelection
            selectionKey: bubble.threadSelection ? bubble.row.id : ""
            width: Math.min(implicitWidth, Math.max(0, stack.room - 20))
        }
    }

    Component {
        id: stampedBody
        Item {
            id: stamped
            // The text as shown (mentions in place of their tokens) and the
            // stamp's own time text are what is measured. The words are
            // taken from the row itself, not from the text view: a reused
            // row then measures once, with the new row's words, and the
            // view is not laid out again for a width meant for the old row.
            readonly property var fit: {
                const row = bubble.row
                const words = row.mentions && row.mentions.length > 0
                            ? row.mentions.map(run => run.text).join("") : row.content
                return ThreadSupport.fitStamp(words, text.font, bubble.maxWidth, row.hasGutter, row.mine,
                                               stampTime.implicitWidth, stampTime.implicitHeight)
            }
            implicitWidth: fit.boxWidth
            implicitHeight: text.height + fit.roomBelow
            LinkText {
                id: text
                objectName: "message-text"
                content: bubble.row.content
                mentions: bubble.row.mentions || []
                handleTooltips: bubble.handleTooltips
                openMember: bubble.openMember
                color: bubble.ink
                pixelSize: bubble.bodySize
                lineHeightPx: bubble.bodyLine
                threadSelection: bubble.threadSelection
                selectionKey: bubble.threadSelection ? bubble.row.id : ""
                width: stamped.fit.boxWidth
            }
            Row {
                objectName: "message-stamp"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 4
                MessageTime {
                    id: stampTime
                    time: bubble.row.createdAt
                    mark: bubble.row.edited ? ThreadTexts.edited : ""
                    anchors.verticalCenter: parent.verticalCenter
                }
                DeliveryIcon {
                    visible: bubble.mine
                    status: bubble.row.status
                    readReceipts: bubble.readReceipts
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Component {
        id: failedLine
        Row {
            objectName: "message-failed"
            readonly property var words: ThreadSupport.failedLine(bubble.row.retryable, bubble.row.failureNote, Theme.language)
            spacing: 0
            layoutDirection: Qt.RightToLeft
            KIcon { name: "error_outline"; size: 15; color: Theme.colors.danger; anchors.verticalCenter: parent.verticalCenter }
            Item { width: 6; height: 1 }
            Flow {
                width: Math.min(lead.implicitWidth + tail.implicitWidth, stack.room - 20 - 21)
                layoutDirection: Qt.RightToLeft
                anchors.verticalCenter: parent.verticalCenter
                KText { id: tail; text: parent.parent.words.tail; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.colors.danger }
                KText { id: lead; text: parent.parent.words.lead; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.colors.danger }
            }
        }
    }

    Component {
        id: deletedLine
        Item {
            objectName: "message-deleted"
            implicitWidth: column.implicitWidth + 20
            implicitHeight: column.implicitHeight + 12
            Accessible.role: Accessible.StaticText
            Accessible.name: words.text
            BubbleShape {
                anchors.fill: parent
                stroke: Theme.colors.border
                strokeWidth: 1
                topLeft: bubble.corners.topStart
                topRight: bubble.corners.topEnd
                bottomLeft: bubble.corners.bottomStart
                bottomRight: bubble.corners.bottomEnd
            }
            Column {
                id: column
                x: 10
                y: 6
                spacing: 2
                Loader { active: bubble.showsNameSlot; visible: active; sourceComponent: nameSlot }
                Row {
                    spacing: 0
                    KIcon { name: "block"; size: 16; color: Theme.colors.textMuted; anchors.bottom: parent.bottom }
                    Item { width: 6; height: 1 }
                    KText {
                        id: words
                        text: ThreadSupport.deletedLineWords(bubble.row.deletedBy, true, Theme.language)
                        font.pixelSize: bubble.bodySize
                        color: Theme.colors.textMuted
                        anchors.bottom: parent.bottom
                    }
                    Item { width: 8; height: 1 }
                    MessageTime {
                        objectName: "message-stamp"
                        time: bubble.row.createdAt
                        anchors.bottom: parent.bottom
                    }
                }
            }
        }
    }

    Component {
        id: attachmentRoute
        Column {
            spacing: 2
            ForwardedLabel {
                visible: bubble.row.forwarded
                anchors.right: bubble.mine ? parent.right : undefined
            }
            Loader {
                active: bubble.hasReply
                visible: active
                anchors.right: bubble.mine ? parent.right : undefined
                sourceComponent: quoteView
            }
            AttachmentBubble {
                descriptor: bubble.row.descriptor
                owner: ({ surface: "dm", scopeId: bubble.row.conversationId, messageId: bubble.row.id })
                caption: bubble.row.content
                sentAt: bubble.row.createdAt
                edited: bubble.row.edited
                mine: bubble.mine
                uploading: bubble.row.uploading
                uploadsAhead: bubble.row.uploadsAhead
                deliveryStatus: bubble.mine ? bubble.row.status : -1
                readReceipts: bubble.readReceipts
                retryable: bubble.mine && bubble.row.status === 4 && bubble.row.retryable
                cancellable: bubble.row.uploading && bubble.row.cancellable
                actions: bubble.attachmentActions
                maxWidth: stack.room
                threadSelection: bubble.threadSelection
                onRetry: bubble.retry()
                onCancelUpload: bubble.cancelUpload()
                onOpenViewer: (kind, file, aspect, fileName) => bubble.openViewer(kind, file, aspect, fileName)
            }
        }
    }
}
