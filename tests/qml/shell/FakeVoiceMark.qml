import QtQuick

// A stand-in for the voice area's return mark: what the rail hands it, and
// a click that goes to the channel. Its facade (a plain object) says
// nothing of being shown, so it shows.
Rectangle {
    objectName: "fake-voice-mark"
    property QtObject screen
    property var openServers: null
    width: 44
    height: 44
    color: "green"
    MouseArea { anchors.fill: parent; onClicked: parent.openServers() }
}
