import QtQuick
import Kavru.Voice

// The voice room, over fakes (VoiceRoomTest): one person seen from outside
// with the join foot, five people in the room (a moderator's mute, a bot, a
// sharer), 25 people on two pages, and the lost connection's foot.
Item {
    readonly property var list: [oneOutside, fiveInside, twentyFive, lost]

    Component { id: oneOutside; VoiceRoomView { screen: VoiceRoomTest.makeRoom(1, "out") } }
    Component { id: fiveInside; VoiceRoomView { screen: VoiceRoomTest.makeRoom(5, "serverMuted") } }
    Component { id: twentyFive; VoiceRoomView { screen: VoiceRoomTest.makeRoom(25, "in") } }
    Component { id: lost; VoiceRoomView { screen: VoiceRoomTest.makeRoom(5, "lost") } }
}
