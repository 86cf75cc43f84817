import QtQuick
import Kavru.Design
import Kavru.Composer

// The composer in its states under a thread with a selection, and the
// same page with a message's full menu open over the selection: a menu at
// the pointer on a medium window, a sheet on a compact one.
Item {
    id: pages
    readonly property var list: [pageComposer, { page: pageComposer, shown: () => Qt.callLater(pages.openMessageMenu) }]

    function openMessageMenu() {
        const row = pages.galleryThreadRow
        if (!row)
            return
        const actions = MessageMenus.of(row, {
            key: "g1", copyText: "x", reply: () => {}, edit: () => {}, forward: () => {}, remove: () => {}
        })
        window.keep([MessageMenus.showMessageActions(row, actions, window.compact ? null : Qt.point(420, 420))])
    }
    property Item galleryThreadRow: null

    Component {
        id: pageComposer
        Column {
            padding: 24
            spacing: 16
            width: window.width
            readonly property real boxWidth: Math.min(640, window.width - 48)
            ThreadSelectionArea {
                id: galleryArea
                width: parent.boxWidth
                height: 150
                Component.onCompleted: {
                    selection.setRows(["g0", "g1", "g2"], [thread.texts[0], thread.texts[1], thread.texts[2]])
                    selection.start("g0", 6)
                    selection.extend("g2", 9)
                }
                Column {
                    id: thread
                    width: parent.width
                    spacing: 6
                    readonly property var texts: [
                        window.sample("Shipping the <b>release</b> today", "Sürümü bugün <b>yayınlıyoruz</b>"),
                        window.sample("Great, I'll update the notes.", "Harika, notları güncelliyorum."),
                        window.sample("Thanks everyone!", "Herkese teşekkürler!")]
                    Repeater {
                        model: 3
                        MessageHoverBar {
                            id: hoverRow
                            required property int index
                            width: thread.width
                            held: hoverRow.index === 1 && !window.compact
                            highlighted: hoverRow.index === 2
                            actions: () => MessageMenus.of(hoverRow, { key: "g" + hoverRow.index, copyText: thread.texts[hoverRow.index], reply: () => {}, react: () => {} })
                            Component.onCompleted: if (hoverRow.index === 1) pages.galleryThreadRow = hoverRow
                            MessageSelection {
                                x: 12
                                width: thread.width - 24
                                selectionKey: "g" + hoverRow.index
                                selection: galleryArea.selection
                                text: thread.texts[hoverRow.index]
                            }
                        }
                    }
                    MessageTime { time: new Date(2026, 2, 1, 14, 5); mark: window.sample("edited", "düzenlendi") }
                }
            }
            DesignComposer {
                width: parent.boxWidth
                controller: ComposerController { Component.onCompleted: setValue(window.sample("Sounds good @everyone", "Olur @everyone"), 0, 0); mayMentionEveryone: true }
                hint: window.sample("Message Design team", "Design team'e mesaj")
                showAttach: true
                attachTooltip: window.sample("Attach", "Ekle")
                bar: Component { ComposerBar { text: window.sample("Replying to Ada Lovelace: Shipping the release today", "Ada Lovelace'a yanıt: Sürümü bugün yayınlıyoruz") } }
            }
            DesignComposer {
                width: parent.boxWidth
                controller: ComposerController { Component.onCompleted: setValue(window.sample("Shipping the release tomorrow", "Sürümü yarın yayınlıyoruz"), 0, 0) }
                hint: window.sample("Message Design team", "Design team'e mesaj")
                bar: Component { EditingBar {} }
            }
            DesignComposer {
                width: parent.boxWidth
                controller: ComposerController { Component.onCompleted: setValue(window.sample("One more thing", "Bir şey daha"), 0, 0) }
                hint: window.sample("Message Design team", "Design team'e mesaj")
                notice: ComposerTexts.slowDown
            }
            DesignComposer {
                width: parent.boxWidth
                enabled: false
                controller: ComposerController {}
                hint: window.sample("Message the whole design team about the release", "Sürüm hakkında tüm tasarım ekibine mesaj")
                shorterHints: [window.sample("Message", "Mesaj")]
            }
        }
    }
}
