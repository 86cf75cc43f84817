import QtQuick
import Kavru.Design
import Kavru.Chat

// The chat's rows over fakes (ChatScreens): reaction chips under the
// bubbles, one of them the user's own, and the hover strip held open over
// the newest message (wide layout only).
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

    readonly property var all: [rows]
}
