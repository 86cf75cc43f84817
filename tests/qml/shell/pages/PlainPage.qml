import QtQuick

// A routed page that covers what is under it.
Rectangle {
    property QtObject facade: null
    property var route: ({})
    color: "white"
}
