import QtQuick
import Kavru.Design
import Kavru.Chat

// The attach flow in a chat over fakes (ChatScreens, media from
// ThreadTestbed): the attach sheet as the composer's button opens it; own
// photos and a file on their way out (one uploading, the others queued
// behind it); a failed upload with its retry control and line.
QtObject {
    id: pages

    function sample(en, tr) { return Theme.language === "tr" ? tr : en }

    component ChatScene: Item {
        id: scene
        // Messages to store before the view opens (ChatScreens.attachmentArrives).
        property var attachments: []
        property var surface: null
        readonly property Item view: loader.item
        signal shown()
        Component.onDestruction: if (surface && surface.visible) surface.close()
        // The view gets its facade once, before its first binding.
        Loader {
            id: loader
            anchors.fill: parent
            Component.onCompleted: {
                const facade = ChatScreens.open("direct", 2, "", !window.compact)
                for (const a of scene.attachments)
                    ChatScreens.attachmentArrives(a)
                setSource("qrc:/qt/qml/Kavru/Chat/ChatView.qml", { facade: facade })
            }
        }
        Connections {
            target: loader.item ? loader.item.facade : null
            function onStateChanged() { if (!loader.item.facade.loading) Qt.callLater(scene.shown) }
        }
    }

    readonly property Component attachSheet: Component {
        ChatScene {
            id: page
            onShown: if (!page.surface) page.surface = page.view.showAttachSheet()
        }
    }

    readonly property Component uploads: Component {
        ChatScene {
            attachments: [
                { id: "a1", mine: true, filename: "harbour.png", stored: ThreadTestbed.samplePicture(), minutesAgo: 6,
                  status: 3, caption: pages.sample("The harbour this morning", "Bu sabah liman") },
                { id: "a2", mine: true, filename: "market.png", uploaded: false, status: 0, width: 1200, height: 900,
                  blurhash: ThreadTestbed.sampleBlurHash() },
                { id: "a3", mine: true, filename: "tram.png", uploaded: false, status: 0, width: 900, height: 1200,
                  blurhash: ThreadTestbed.sampleBlurHash() },
                { id: "a4", mine: true, kind: "file", filename: "tickets.pdf", uploaded: false, status: 0,
                  size: 284113 },
            ]
        }
    }

    readonly property Component failed: Component {
        ChatScene {
            attachments: [
                { id: "a1", filename: "sunset.png", stored: ThreadTestbed.samplePicture(), minutesAgo: 9 },
                { id: "a2", mine: true, filename: "pier.png", uploaded: false, status: 4, width: 1200, height: 800,
                  blurhash: ThreadTestbed.sampleBlurHash(), caption: pages.sample("And from the pier", "Bir de iskeleden") },
                { id: "a3", mine: true, kind: "file", filename: "route.gpx", uploaded: false, status: 4, size: 51200 },
            ]
        }
    }

    readonly property var list: [attachSheet, uploads, failed]
}
