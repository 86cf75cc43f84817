import QtQuick

// A stand-in for the voice area's bar above the compact tab bar: what the
// tab bar hands it. Its facade (a plain object) says nothing of being
// shown, so it takes its height.
Rectangle {
    objectName: "fake-voice-strip"
    required property QtObject screen
    height: 48
    color: "blue"
}
