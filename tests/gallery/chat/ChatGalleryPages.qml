import QtQuick
import Kavru.Design
import Kavru.Chat

// The chat's rows over fakes (ChatScreens): reaction chips under the
// bubbles, one of them the user's own, and the hover strip held open over
// the newest message (wide layout only); a selection running from a message
// into a photo's caption; the routed chat page in a 740 px column of a
// window that is not compact, with its hover strip.
QtObject {
    id: pages

    readonly property Component rows: Component {
        Item {
            id: page
            ChatView {
                id: view
                anchors.fill: parent
                facade: {
                    const facade = ChatScreens.open("direct", 4, "m1", !window.compact)
                    ChatScreens.reactionArrives("m2", "peer", "👍")
                    ChatScreens.reactionArrives("m2", "me", "👍")
                    ChatScreens.reactionArrives("m2", "peer", "😂")
                    ChatScreens.reactionArrives("m3", "peer", "❤️")
                    return facade
                }
            }
            function named(item, name) {
                if (!item)
                    return null
                if (item.objectName === name)
                    return item
                for (let i = 0; i < item.children.length; ++i) {
                    const found = named(item.children[i], name)
                    if (found)
                        return found
                }
                return null
            }
            function holdStrip() {
                const bar = named(named(view, "message-m3"), "message-hover-bar")
                if (bar)
                    bar.held = true
            }
            Connections {
                target: view.facade
                function onStateChanged() { if (!view.facade.loading) Qt.callLater(page.holdStrip) }
            }
        }
    }

    function named(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = pages.named(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    readonly property Component captionSelection: Component {
        ChatView {
            id: view
            facade: {
                const facade = ChatScreens.open("direct", 3, "", !window.compact)
                ChatScreens.photoArrives("p1", window.sample("Sunset at the beach", "Sahilde gün batımı"))
                return facade
            }
            function select() {
                const area = pages.named(view, "thread-selection-area")
                if (!area)
                    return
                area.selection.start("m2", 8)
                area.selection.extend("p1", window.sample("Sunset at".length, "Sahilde gün".length))
            }
            Connections {
                target: view.facade
                function onSelectableChanged() { Qt.callLater(view.select) }
            }
        }
    }

    readonly property Component pageWithStrip: Component {
        Item {
            id: holder
            ChatPage {
                id: chatPage
                width: Math.min(holder.width, 740)
                height: holder.height
                facade: ChatScreens.open("direct", 4, "", false)
            }
            // Until the row is built.
            Timer {
                interval: 10
                repeat: true
                running: true
                onTriggered: {
                    const bar = pages.named(pages.named(chatPage, "message-m3"), "message-hover-bar")
                    if (bar) {
                        bar.held = true
                        stop()
                    }
                }
            }
        }
    }

    // A reply being written to the user's own message (the bar above the
    // composer reads "Replying to You"), and a blocked peer's banner.
    readonly property Component replying: Component {
        ChatView {
            id: view
            facade: ChatScreens.open("direct", 3, "", !window.compact)
            Component.onCompleted: {
                ChatScreens.attachmentArrives({ id: "own1", mine: true, kind: "image", filename: "beach.jpg",
                                                caption: window.sample("Look at this\n   one", "Şuna bak\n   bir") })
            }
            property bool replied: false
            function replyOnce() {
                if (view.replied || !view.facade || view.facade.loading)
                    return
                view.replied = true
                view.facade.reply("own1")
            }
            Connections {
                target: view.facade
                function onStateChanged() { Qt.callLater(view.replyOnce) }
            }
        }
    }

    readonly property Component blocked: Component {
        ChatView {
            facade: {
                const facade = ChatScreens.open("direct", 3, "", !window.compact)
                ChatScreens.blockPeer(true, "ada_l")
                return facade
            }
        }
    }

    readonly property var list: [rows, captionSelection, pageWithStrip, replying, blocked]
}
