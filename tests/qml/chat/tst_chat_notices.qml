import QtQuick
import QtTest
import Kavru.Design
import Kavru.Chat

// The system rows of a group's thread as the person reads them: each
// notice's line in English and Turkish (deleted accounts named as such,
// content that is no notice shown as it is), and a notice between two
// messages of one sender splits their run, so the second shows its sender
// again.
Item {
    id: root
    width: 900
    height: 700

    Component { id: viewComponent; ChatView { anchors.fill: parent } }

    TestCase {
        name: "ChatNotices"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { ChatScreens.close() }
        function cleanup() { Theme.language = "en" }

        function openGroup(language) {
            Theme.language = language
            const facade = ChatScreens.open("group", 2)
            return facade
        }
        function shown(view, name) {
            let found = null
            tryVerify(() => (found = findChild(view, name)) !== null && found.visible)
            waitForRendering(view)
            return found
        }

        function test_noticeLines_data() {
            const cases = [
                { kind: "removed_by", args: { name: "Carol", by: "Alice" }, type: 100,
                  en: "Carol was removed by Alice", tr: "Carol, Alice tarafından çıkarıldı" },
                { kind: "left", args: { name: "Bob" }, type: 101, en: "Bob left", tr: "Bob ayrıldı" },
                { kind: "added_by", args: { name: "Dana", by: "Alice" }, type: 101,
                  en: "Dana was added by Alice", tr: "Dana, Alice tarafından eklendi" },
                { kind: "joined", args: { name: "Eve" }, type: 101, en: "Eve joined", tr: "Eve katıldı" },
                { kind: "removed_by", args: { deleted: "by,name" }, type: 101,
                  en: "Deleted account was removed by Deleted account",
                  tr: "Silinmiş hesap, Silinmiş hesap tarafından çıkarıldı" },
                { kind: "device_added", args: {}, type: 100,
                  en: "Someone added a new device", tr: "Biri yeni bir cihaz ekledi" },
                { kind: "not a notice", args: {}, type: 100, en: "not a notice", tr: "not a notice" },
            ]
            const rows = []
            for (const c of cases) {
                rows.push({ tag: c.kind + " " + JSON.stringify(c.args) + " en", kind: c.kind, args: c.args,
                            type: c.type, language: "en", text: c.en })
                rows.push({ tag: c.kind + " " + JSON.stringify(c.args) + " tr", kind: c.kind, args: c.args,
                            type: c.type, language: "tr", text: c.tr })
            }
            return rows
        }
        function test_noticeLines(data) {
            const facade = openGroup(data.language)
            ChatScreens.noticeArrives("n1", data.kind, data.args, data.type, 30)
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            const row = shown(view, "system-row-n1")
            compare(findChild(row, "system-message-text").text, data.text)
        }

        function test_aNoticeSplitsTheRunOfOneSender() {
            const facade = openGroup("en")
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            // The sender's name above a row, when it shows one.
            const named = (id) => {
                const row = findChild(view, "message-" + id)
                const name = row ? findChild(row, "message-sender-name") : null
                return name !== null && name.parent.visible && name.parent.parent.visible
            }
            // Two messages of one sender a minute apart: one run, one name.
            shown(view, "message-m1")
            tryVerify(() => named("m0"))
            verify(!named("m1"))

            ChatScreens.noticeArrives("n1", "left", { name: "Bob" }, 101, 90)
            tryVerify(() => findChild(view, "system-row-n1") !== null)
            tryVerify(() => named("m1"))
            verify(named("m0"))
        }
    }
}
