import QtQuick
import Kavru.Design
import Kavru.Thread

// A thread's rows: runs of two senders, a day label, a reply, reactions, a
// failed send, a deleted message, a notice row, an edited and a forwarded
// message, with the reply bar under them.
Item {
    id: page
    property bool compact: false
    readonly property real maxWidth: compact ? width * 0.78 : 560
    readonly property real threadWidth: Math.min(width - 48, 760)

    function sample(en, tr) { return Theme.language === "tr" ? tr : en }
    function at(minutesAgo) { return ThreadTestbed.now() - minutesAgo * 60000 }

    Column {
        x: 24
        y: 16
        width: page.threadWidth
        spacing: 4

        DayDivider { width: parent.width; day: new Date(page.at(60 * 24)) }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            row: ThreadTestbed.row({ id: "g1", senderLabel: "Ayşe <b>Yılmaz</b>", faceName: "Ayşe Yılmaz",
                                     content: page.sample("Are we still on for the review? The notes are at www.example.com/notes",
                                                          "İnceleme hâlâ geçerli mi? Notlar www.example.com/notes adresinde"),
                                     endsRun: false })
        }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            row: ThreadTestbed.row({ id: "g2", senderLabel: "Ayşe Yılmaz", content: page.sample("Ping me.", "Haber ver."),
                                     showSender: false, startsRun: false })
            reactions: Row {
                spacing: 4
                Repeater {
                    model: ["👍 2", "❤️ 1"]
                    Rectangle {
                        width: chip.implicitWidth + 16; height: 24; radius: 12
                        color: Theme.colors.surfaceRaised
                        KText { id: chip; anchors.centerIn: parent; text: modelData; font.pixelSize: 12 }
                    }
                }
            }
        }
        SystemMessageRow {
            width: parent.width
            text: ThreadSupport.noticeText('{"kind":"device_added","args":{"name":"Ayşe Yılmaz"}}', Theme.language)
        }
        DayDivider { width: parent.width; day: new Date(page.at(0)) }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            row: ThreadTestbed.row({ id: "g3", mine: true, status: 3, content: page.sample("Yes — 15:00.", "Evet — 15:00."),
                                     reply: { targetId: "g1", authorLabel: "Ayşe Yılmaz",
                                              text: page.sample("Are we still on for the review?", "İnceleme hâlâ geçerli mi?") },
                                     endsRun: false })
            readReceipts: true
        }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            row: ThreadTestbed.row({ id: "g4", mine: true, status: 2, edited: true, startsRun: false, endsRun: false,
                                     content: page.sample("Moved it to the small room, it has the screen we need for the demo.",
                                                          "Küçük odaya aldım, demo için gereken ekran orada.") })
        }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            row: ThreadTestbed.row({ id: "g5", mine: true, status: 4, retryable: true, startsRun: false,
                                     content: page.sample("Bringing the printouts.", "Çıktıları getiriyorum.") })
        }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            row: ThreadTestbed.row({ id: "g6", senderLabel: "Kemal Demir", faceName: "Kemal Demir", forwarded: true,
                                     content: page.sample("Room 4 is booked until 16:00.", "4 numaralı oda 16:00'ya kadar dolu.") })
        }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            row: ThreadTestbed.row({ id: "g7", senderLabel: "Kemal Demir", deletedBy: "author", showSender: false })
        }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            row: ThreadTestbed.row({ id: "g8", labelsLoading: true, content: page.sample("Who's bringing coffee?", "Kahveyi kim getiriyor?") })
        }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            row: ThreadTestbed.row({ id: "g9", unreadable: true })
        }
        Item { width: 1; height: 12 }
        ReplyBar {
            width: Math.min(parent.width, 640)
            quote: ({ authorUserId: "u1", authorLabel: "Ayşe Yılmaz", mine: false, kind: "image",
                      text: page.sample("the whiteboard\n  after", "toplantı\n  sonrası tahta") })
        }
    }
}
