import QtQuick
import Kavru.Design
import Kavru.Thread

// A channel thread's messages with mentions: chips for members, a coloured
// role, a role without colour, "@everyone", an unknown target and a link
// between chips. (The hover label over a chip is tried in the thread's views
// tests; the gallery has no pointer.)
Item {
    id: page
    property bool compact: false
    readonly property real maxWidth: compact ? width * 0.78 : 560
    readonly property real threadWidth: Math.min(width - 48, 760)

    function sample(en, tr) { return Theme.language === "tr" ? tr : en }
    readonly property var names: ({
        names: { u1: "Ayşe Yılmaz", u2: "Bora Can", me: "Deniz" },
        handles: { u1: "ayse", u2: "bora" },
        roles: [{ id: "r1", name: page.sample("designers", "tasarımcılar"), colour: 0x2e7d32 },
                { id: "r2", name: page.sample("reviewers", "gözden geçirenler") }]
    })

    Column {
        x: 24
        y: 40
        width: page.threadWidth
        spacing: 4

        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            openMember: (userId, at) => {}
            row: ThreadTestbed.row({ id: "n1", senderLabel: "Ayşe Yılmaz", faceName: "Ayşe Yılmaz", endsRun: false,
                                     content: page.sample("<@u2> can you check the build? The log is at www.example.com/ci cc <@&r1>",
                                                          "<@u2> derlemeye bakar mısın? Kayıt www.example.com/ci adresinde, bilgi: <@&r1>"),
                                     mentions: page.names, language: Theme.language })
        }
        MessageBubble {
            maxWidth: page.maxWidth; wide: !page.compact
            openMember: (userId, at) => {}
            row: ThreadTestbed.row({ id: "n2", senderLabel: "Ayşe Yılmaz", showSender: false, startsRun: false,
                                     content: page.sample("@everyone standup moves to 10:30, <@&r2> please bring notes",
                                                          "@everyone toplantı 10:30'a kaydı, <@&r2> notları getirsin"),
                                     mentions: page.names, language: Theme.language })
        }
        MessageBubble {
            // One's own message stands at the thread's end, as in a chat.
            anchors.right: parent.right
            maxWidth: page.maxWidth; wide: !page.compact
            openMember: (userId, at) => {}
            row: ThreadTestbed.row({ id: "n3", mine: true, status: 2,
                                     content: page.sample("On it <@u1>, and <@gone> left the server.",
                                                          "Bakıyorum <@u1>, <@gone> sunucudan ayrıldı."),
                                     mentions: page.names, language: Theme.language })
        }
    }
}
