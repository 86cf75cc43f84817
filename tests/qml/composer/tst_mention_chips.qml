import QtQuick
import QtTest
import Kavru.Design
import Kavru.Composer

// Mention chips in the composer's field: the picks and "@everyone" (where the
// field may mention everyone) are painted where the controller has them, on
// every line, moving with the text typed before them, and in the palette in
// force once a switch to dark has finished blending.
Item {
    id: root
    width: 640
    height: 300

    Component {
        id: composerComponent
        DesignComposer {
            width: root.width
            controller: ComposerController {}
            hint: "Message"
        }
    }

    TestCase {
        name: "MentionChips"
        when: windowShown

        function open() {
            const c = createTemporaryObject(composerComponent, root)
            findChild(c, "composer-field").forceActiveFocus()
            return c
        }
        function chips(c) {
            return KeyEvents.formatsOf(findChild(c, "composer-field")).map(
                f => ({ start: f.start, length: f.length, color: f.color, background: f.background, weight: f.weight }))
        }
        function spans(c) { return chips(c).map(f => [f.start, f.length]) }

        function initTestCase() { Theme.reducedMotion = false }
        function cleanup() {
            Theme.mode = 1
            TestClock.advance(500)
        }

        function test_chipsStandWhereThePicksAre_data() {
            const ann = { start: 3, length: 4, token: "<@a>", kind: "user" }
            return [
                { tag: "a user", text: "hi @Ann there", picks: [ann], everyone: false, spans: [[3, 4]] },
                { tag: "user and everyone", text: "hi @Ann and @everyone", picks: [ann], everyone: true,
                  spans: [[3, 4], [12, 9]] },
                { tag: "everyone not allowed", text: "hi @Ann and @everyone", picks: [ann], everyone: false,
                  spans: [[3, 4]] },
                { tag: "on the second line", text: "hi\nsee @Ann",
                  picks: [{ start: 7, length: 4, token: "<@a>", kind: "user" }], everyone: false, spans: [[7, 4]] },
                { tag: "two lines, two chips", text: "@Ann\n@Bo ok",
                  picks: [{ start: 0, length: 4, token: "<@a>", kind: "user" },
                          { start: 5, length: 3, token: "<@b>", kind: "user" }], everyone: false,
                  spans: [[0, 4], [5, 3]] },
                { tag: "nothing picked", text: "hi @Ann", picks: [], everyone: false, spans: [] },
            ]
        }
        function test_chipsStandWhereThePicksAre(data) {
            const c = open()
            c.controller.mayMentionEveryone = data.everyone
            KeyEvents.restore(c.controller, data.text, data.picks)
            compare(findChild(c, "composer-field").text, data.text)
            compare(spans(c), data.spans)
            for (const chip of chips(c)) {
                compare(chip.color, Theme.colors.mentionText)
                compare(chip.background, Theme.colors.mentionGround)
                compare(chip.weight, Font.Medium)
            }
        }

        function test_aRoleChipTakesItsColour() {
            const c = open()
            KeyEvents.restore(c.controller, "ask @Admins", [{ start: 4, length: 7, token: "<@&r>", kind: "role",
                                                             colour: 0x3366cc }])
            const chip = chips(c)[0]
            compare([chip.start, chip.length], [4, 7])
            compare(chip.color, Qt.rgba(0x33 / 255, 0x66 / 255, 0xcc / 255, 1))
            fuzzyCompare(chip.background.a, 0.16, 0.01)
        }

        // Typing before a chip moves it; typing inside it drops it.
        function test_theChipFollowsTheText() {
            const c = open()
            const field = findChild(c, "composer-field")
            KeyEvents.restore(c.controller, "hi @Ann", [{ start: 3, length: 4, token: "<@a>", kind: "user" }])
            field.cursorPosition = 0
            keyClick("o")
            keyClick(" ")
            compare(c.controller.text, "o hi @Ann")
            compare(spans(c), [[5, 4]])
            field.cursorPosition = 7
            keyClick("x")
            compare(c.controller.text, "o hi @Axnn")
            compare(spans(c), [])
        }

        function test_chipsTakeTheDarkPaletteOnceTheBlendEnds() {
            const c = open()
            KeyEvents.restore(c.controller, "hi @Ann", [{ start: 3, length: 4, token: "<@a>", kind: "user" }])
            const light = chips(c)[0].color
            Theme.mode = 2
            TestClock.advance(500)
            verify(!Theme.blending)
            verify(Theme.colors.mentionText !== light)
            compare(chips(c)[0].color, Theme.colors.mentionText)
            compare(chips(c)[0].background, Theme.colors.mentionGround)
        }
    }
}
