import QtQuick
import Kavru.Voice

// The voice room, over fakes (VoiceRoomTest): one person seen from outside
// with the join foot, five people in the room (a moderator's mute, a bot, a
// sharer), six with cameras and a shared screen, 25 people on two pages,
// and the lost connection's foot.
Item {
    readonly property var list: [oneOutside, fiveInside, withVideo, twentyFive, lost]

    Component { id: oneOutside; VoiceRoomView { screen: VoiceRoomTest.makeRoom(1, "out") } }
    Component { id: fiveInside; VoiceRoomView { screen: VoiceRoomTest.makeRoom(5, "serverMuted") } }
    Component { id: withVideo; VoiceRoomView { screen: VoiceRoomTest.makeVideoRoom(6) } }
    Component { id: twentyFive; VoiceRoomView { screen: VoiceRoomTest.makeRoom(25, "in") } }
    Component { id: lost; VoiceRoomView { screen: VoiceRoomTest.makeRoom(5, "lost") } }
}
