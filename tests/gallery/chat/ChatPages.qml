import QtQuick
import Kavru.Design
import Kavru.Chat

// The chat page over fakes (ChatGallery), wide on medium windows: a direct
// chat with bubbles, a group with its members' names, the empty thread,
// the skeleton while the chat loads, and the blocked peer's banner. Each
// page opens its scene once, in the language of the moment, and gets it
// before its first binding as the router's pages do.
QtObject {
    id: pages
    property bool compact: window.compact
    onCompactChanged: ChatGallery.setWide(!compact)
    Component.onCompleted: ChatGallery.setWide(!compact)

    component Scene: Loader {
        id: scene
        property string kind
        Component.onCompleted: setSource("qrc:/qt/qml/Kavru/Chat/ChatPage.qml", { facade: ChatGallery.open(kind) })
    }

    readonly property Component direct: Component { Scene { kind: "direct" } }
    readonly property Component group: Component { Scene { kind: "group" } }
    readonly property Component empty: Component { Scene { kind: "empty" } }
    readonly property Component loading: Component {
        Scene {
            id: page
            kind: "loading"
            // The skeleton as it stands once its short delay has passed.
            onLoaded: {
                const skeleton = pages.find(page.item, "chat-skeleton")
                if (skeleton) skeleton.shown = true
            }
        }
    }
    readonly property Component blocked: Component { Scene { kind: "blocked" } }

    function find(item, name) {
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = pages.find(item.children[i], name)
            if (found) return found
        }
        return null
    }

    readonly property var list: [direct, group, empty, loading, blocked]
}
