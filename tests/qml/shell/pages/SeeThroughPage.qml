import QtQuick

// A routed page that lets the page under it be seen (as the photo viewer).
Item {
    property QtObject facade: null
    property var route: ({})
    readonly property bool seeThrough: true
}
