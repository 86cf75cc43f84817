import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Channel

// One server's channels: the sync bar over the rows kept, then the text,
// secret and voice sections (a header collapses its section), or "No
// channels yet". The owner sets the channel shown beside the list and a
// channel to scroll into view, and hears which row was opened.
FocusScope {
    id: channels
    objectName: "server-channel-list"
    property ChannelListFacade facade
    property string selectedId: ""
    property string revealId: ""
    readonly property alias dialogs: dialogsOfList
    signal opened(string channelId)
    signal revealed()
    // A new channel of a kind made by its own form (secret): the owner
    // opens that form.
    signal creationAsked(string kind)

    Connections {
        target: channels.facade
        function onCreationAsked(kind) { channels.creationAsked(kind) }
    }

    // Centres a row over 180 ms on the design clock, then tells the owner.
    function reveal(item) {
        const top = Math.max(0, rows.contentHeight - rows.height)
        const to = Math.max(0, Math.min(top, item.y + item.height / 2 - rows.height / 2))
        revealScroll.start(rows, to)
        channels.revealed()
    }

    Binding {
        target: channels.facade
        property: "selectedId"
        value: channels.selectedId
        when: channels.facade !== null
    }

    ClockedScroll {
        id: revealScroll
        objectName: "server-channel-list-reveal-scroll"
        duration: 180
    }

    ChannelDialogs {
        id: dialogsOfList
        facade: channels.facade
        context: channels
    }

    NoticeBar {
        id: syncBar
        objectName: "server-channel-list-sync-bar"
        visible: channels.facade !== null && channels.facade.syncFailure.length > 0
        width: parent.width
        icon: "wifi_off"
        text: channels.facade ? channels.facade.syncFailure : ""
        actionLabel: ChannelListTexts.retry
        action: function () { channels.facade.retry() }
    }

    // A secondary click or long press on the background: new channels.
    MouseArea {
        objectName: "server-channel-list-background"
        y: rows.y
        width: parent.width
        height: parent.height - y
        acceptedButtons: Qt.RightButton | Qt.LeftButton
        pressAndHoldInterval: Design.longPressMs()
        function openMenu(x, y) {
            const verbs = channels.facade.backgroundActions().map(v => Object.assign({}, v, {
                action: () => channels.facade.createChannel(v.kind) }))
            const p = mapToItem(null, x, y)
            Surfaces.showRowActions(channels, verbs, { at: Qt.point(p.x, p.y) })
        }
        onClicked: (event) => { if (event.button === Qt.RightButton) openMenu(event.x, event.y) }
        onPressAndHold: (event) => openMenu(event.x, event.y)
    }

    EmptyState {
        objectName: "server-channel-list-empty"
        visible: channels.facade !== null && channels.facade.empty
        y: syncBar.visible ? syncBar.height : 0
        width: parent.width
        compact: true
        title: ChannelListTexts.noChannels
        body: channels.facade ? channels.facade.emptyLine : ""
    }

    ListView {
        id: rows
        objectName: "server-channel-list-rows"
        y: syncBar.visible ? syncBar.height : 0
        width: parent.width
        height: parent.height - y
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: channels.facade ? channels.facade.items : null
        delegate: ChannelListRow {
            width: ListView.view.width
            list: channels
        }
    }
}
