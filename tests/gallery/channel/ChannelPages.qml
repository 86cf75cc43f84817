import QtQuick
import Kavru.Design
import Kavru.Channel

// The text channel's gallery pages: the page with one row of each look
// (others, own, edited, deleted, a mention answering the user, a bot's
// arrival, a failed and a pending send), an empty channel, the placeholder
// rows of a channel loading, and a first load that failed.
Item {
    readonly property var list: [fresh(rows), fresh(empty), fresh(loading), fresh(failed)]

    // Each page opens its channel after the previous page's have closed.
    function fresh(page) { return { page: page, prepare: function() { ChannelScreens.close() } } }

    Component {
        id: rows
        ChannelPage { facade: ChannelScreens.open({ sampler: true }) }
    }
    Component {
        id: empty
        ChannelPage { facade: ChannelScreens.open({ count: 0 }) }
    }
    Component {
        id: loading
        ChannelPage {
            id: loadingPage
            facade: ChannelScreens.open({ hold: true })
            // Past the placeholder's wait.
            Component.onCompleted: ChannelScreens.advance(300)
        }
    }
    Component {
        id: failed
        ChannelPage { facade: ChannelScreens.open({ fail: true }) }
    }
}
