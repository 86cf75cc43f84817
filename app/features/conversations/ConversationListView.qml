import QtQuick
import Kavru.Design
import Kavru.Conversations

// The conversations of the list holder by its state: pulsing rows while
// loading (6 in the dense column, 3 on the page), the error block with
// "Retry", or the banner, the failure bar and the rows (or the empty
// state). The page form pulls to refresh; the dense column does not.
Item {
    id: view
    objectName: "conversation-list-view"
    property ConversationListFacade facade
    property bool dense: false
    property string selectedId: ""
    property var openAction: null
    readonly property Flickable flickable: list

    SkeletonRows {
        objectName: "conversation-list-skeleton"
        visible: view.facade.status === "loading"
        width: parent.width
        count: view.dense ? 6 : 3
        dense: view.dense
    }

    EmptyState {
        objectName: "conversation-list-error"
        visible: view.facade.status === "error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        compact: view.dense
        title: ConversationsTexts.couldNotLoad
        body: view.facade.errorText
        KButton {
            objectName: "conversation-list-retry"
            kind: "outlined"
            text: ConversationsTexts.retry
            onClicked: view.facade.refresh()
        }
    }

    Column {
        id: notices
        visible: view.facade.status === "ready"
        width: parent.width
        NoticeStrip {
            objectName: "device-added-banner"
            visible: view.facade.showDeviceBanner
            width: parent.width
            highlighted: true
            icon: "devices"
            text: ConversationsTexts.deviceAdded
            actionLabel: ConversationsTexts.reviewDevices
            action: function () { view.facade.reviewDevices(Surfaces.isCompactAt(view)) }
            dismissAction: function () { view.facade.dismissBanner() }
        }
        NoticeBar {
            objectName: "conversation-list-failure"
            visible: view.facade.failureText.length > 0
            width: parent.width
            icon: "wifi_off"
            text: view.facade.failureText
            actionLabel: ConversationsTexts.retry
            action: function () { view.facade.refresh() }
        }
    }

    ListView {
        id: list
        objectName: "conversation-list"
        visible: view.facade.status === "ready"
        y: notices.height
        width: parent.width
        height: parent.height - y
        clip: true
        model: view.facade.rows
        // The rows on the screen are made first; the band made ahead of a
        // scroll (the list's cache) after they were drawn.
        property bool rowsDrawn: false
        function drawn() { rowsDrawn = true }
        cacheBuffer: rowsDrawn ? 320 : 0
        boundsBehavior: view.dense ? Flickable.StopAtBounds : Flickable.DragOverBounds
        onDragEnded: if (!view.dense && contentY - originY < -64) view.facade.refresh()
        delegate: Item {
            id: slot
            required property int index
            required property string conversationId
            required property string title
            required property string subtitle
            required property string timeLabel
            required property int unreadCount
            required property bool isGroup
            required property string peerId
            width: ListView.view.width
            height: tile.implicitHeight
            // After the frame that makes the first rows.
            Component.onCompleted: if (!list.rowsDrawn) Qt.callLater(list.drawn)
            ConversationRowTile {
                id: tile
                width: parent.width
                conversationId: slot.conversationId
                rowTitle: slot.title
                rowSubtitle: slot.subtitle
                timeLabel: slot.timeLabel
                unreadCount: slot.unreadCount
                isGroup: slot.isGroup
                peerId: slot.peerId
                dense: view.dense
                selected: slot.conversationId === view.selectedId
                divider: slot.index < list.count - 1
                openAction: view.openAction
                conversationVerbs: view.facade.conversationVerbs
            }
        }

        EmptyState {
            objectName: "conversation-list-empty"
            visible: list.count === 0
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 360)
            compact: view.dense
            title: ConversationsTexts.noConversations
            body: ConversationsTexts.startOne
            KButton {
                objectName: "conversation-list-start"
                kind: "filled"
                text: ConversationsTexts.startAChat
                onClicked: ConversationMenus.startChat(view, view.facade.flows)
            }
        }
    }
}
