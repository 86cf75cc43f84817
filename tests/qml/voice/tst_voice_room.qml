import QtQuick
import QtTest
import Kavru.Design
import Kavru.Voice

// The voice room over a scripted controller: the join foot's lines, the
// controls' events, the moderator's mute, the seats, pages and columns, and
// the tiles' pictures over the room's tracks.
Item {
    id: root
    width: 968
    height: 700

    Component {
        id: ringView
        SpeakingRing {
            Rectangle { objectName: "ringed-picture"; width: 40; height: 40 }
        }
    }

    Component {
        id: roomView
        VoiceRoomView { width: root.width; height: root.height }
    }

    TestCase {
        id: testCase
        name: "VoiceRoom"
        when: windowShown

        function makeRoom(people, status) {
            const screen = VoiceRoomTest.makeRoom(people, status)
            const view = createTemporaryObject(roomView, root, { screen: screen })
            verify(view)
            waitForRendering(view)
            return view
        }

        function clickOn(view, name) {
            const item = findChild(view, name)
            verify(item, name)
            verify(item.visible, name)
            mouseClick(item)
        }

        function test_join_foot_lines_in_order_data() {
            return [
                { tag: "out", status: "out", line: "", label: "Join", enabled: true },
                { tag: "full", status: "full", line: "Full", label: "Join", enabled: true },
                { tag: "lost", status: "lost", line: "Connection lost — click to rejoin", label: "Rejoin", enabled: true },
                { tag: "rejoining", status: "rejoining", line: "Reconnecting…", label: "Rejoin", enabled: false },
                { tag: "closed", status: "closed", line: "This channel was deleted", label: "Join", enabled: false },
            ]
        }

        function test_join_foot_lines_in_order(data) {
            const view = makeRoom(3, data.status)
            const join = findChild(view, "voice-room-join")
            compare(join.visible, true)
            compare(join.text, data.label)
            compare(join.enabled, data.enabled)
            const line = findChild(view, "voice-room-join-line")
            compare(line.visible, data.line.length > 0)
            compare(line.text, data.line)
            compare(findChild(view, "room-mute").visible, false)
        }

        function test_join_adds_the_join_event() {
            const view = makeRoom(3, "out")
            clickOn(view, "voice-room-join")
            compare(VoiceRoomTest.events(), ["join v1 s1 Lounge"])
        }

        function test_controls_in_the_room() {
            const view = makeRoom(3, "in")
            compare(findChild(view, "voice-room-join").visible, false)
            clickOn(view, "room-mute")
            clickOn(view, "room-deafen")
            clickOn(view, "room-camera")
            clickOn(view, "room-leave")
            compare(VoiceRoomTest.events(), ["mute", "deafen", "camera", "leave"])
        }

        function test_connecting_leaves_only_leave() {
            const view = makeRoom(3, "connecting")
            compare(findChild(view, "voice-room-connecting").visible, true)
            compare(findChild(view, "room-more").visible, false)
            clickOn(view, "room-mute")
            clickOn(view, "room-deafen")
            clickOn(view, "room-leave")
            compare(VoiceRoomTest.events(), ["leave"])
        }

        function test_moderator_mute_disables_mute() {
            const view = makeRoom(3, "serverMuted")
            const mute = findChild(view, "room-mute")
            compare(mute.enabled, false)
            compare(mute.text, "Unmute")
            compare(mute.Accessible.name, "Muted by a moderator")
            compare(findChild(view, "room-moderator-line").visible, true)
        }

        function test_seats_section_and_pager() {
            const view = makeRoom(17, "in")
            compare(findChild(view, "voice-room-section").text, "In this room — 17 of 50")
            verify(findChild(view, "seat:u15"))
            verify(!findChild(view, "seat:u16"))
            compare(findChild(view, "voice-room-pager").visible, true)
            compare(findChild(view, "voice-room-page").text, "1 / 2")
            compare(findChild(view, "voice-room-previous").enabled, false)
            clickOn(view, "voice-room-next")
            tryVerify(() => findChild(view, "seat:u16") !== null)
            compare(findChild(view, "voice-room-page").text, "2 / 2")
            // One leaves: the last page that exists shows, without a pager; the
            // page returns when the room grows again.
            VoiceRoomTest.setPeople(16)
            tryVerify(() => findChild(view, "seat:u0") !== null)
            compare(findChild(view, "voice-room-pager").visible, false)
            VoiceRoomTest.setPeople(17)
            tryVerify(() => findChild(view, "seat:u16") !== null)
        }

        function test_empty_room_counts_zero_without_pager() {
            const view = makeRoom(0, "out")
            compare(findChild(view, "voice-room-section").text, "In this room — 0 of 50")
            compare(findChild(view, "voice-room-pager").visible, false)
        }

        function test_the_grid_follows_the_width() {
            const view = makeRoom(5, "in")
            compare(findChild(view, "voice-room-grid").columns, 4)
            view.width = 400
            tryCompare(findChild(view, "voice-room-grid"), "columns", 2)
        }

        function test_the_ring_lights_without_rebuilding_the_picture() {
            const ring = createTemporaryObject(ringView, root)
            const picture = findChild(ring, "ringed-picture")
            const stroke = findChild(ring, "speaking-ring")
            compare(stroke.visible, false)
            ring.lit = true
            compare(stroke.visible, true)
            compare(stroke.width, 2 * (20 + 3 + 1))
            compare(findChild(ring, "ringed-picture"), picture)
        }

        function test_a_tile_shows_its_track_else_the_avatar_data() {
            return [
                { tag: "camera", person: 1, picture: "camera", video: true, mirrored: false },
                { tag: "camera without its picture yet", person: 1, picture: "camera-waiting", video: false },
                { tag: "screen share", person: 2, picture: "share", video: true, mirrored: false },
                { tag: "own camera", person: 0, picture: "camera", video: true, mirrored: true },
                { tag: "nothing", person: 1, picture: "none", video: false },
            ]
        }

        function test_a_tile_shows_its_track_else_the_avatar(data) {
            const view = makeRoom(3, "in")
            VoiceRoomTest.setPicture(data.person, data.picture, "#2f80d0")
            const seat = "seat:u" + data.person
            tryCompare(findChild(view, seat + "-video"), "visible", data.video)
            if (!data.video) return
            const frame = findChild(view, seat + "-frame")
            tryVerify(() => frame.hasFrame, 30000)
            compare(frame.mirrored, data.mirrored)
            compare(frame.fit, data.picture === "share" ? "contain" : "coverTopBiased")
        }

        // A tile that changes is updated in place: its delegate, and the
        // video it draws, stay.
        function test_a_changing_tile_keeps_its_delegate() {
            const view = makeRoom(3, "in")
            const tile = findChild(view, "seat:u1")
            verify(tile)
            VoiceRoomTest.setPicture(1, "camera", "#2f80d0")
            tryCompare(findChild(view, "seat:u1-video"), "visible", true)
            compare(findChild(view, "seat:u1"), tile)
        }

        function test_the_foot_is_centred_on_the_medium_size_data() {
            return [{ tag: "join", status: "out", name: "voice-room-join" },
                    { tag: "controls", status: "in", name: "room-controls" }]
        }

        function test_the_foot_is_centred_on_the_medium_size(data) {
            const view = makeRoom(3, data.status)
            const item = findChild(view, data.name)
            const left = item.mapToItem(view, 0, 0).x
            fuzzyCompare(left + item.width / 2, view.width / 2, 1)
        }
    }
}
