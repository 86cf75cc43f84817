import QtQuick

// The first frame and the page of "/": the application mark, 48 px, in the
// middle of the canvas while the stored session is examined.
//
// Plain QtQuick on purpose: the program shows this page before any module
// of ours is registered, so it cannot import the design. On the router's
// stack it takes the theme from its route (`route.theme`); as the first
// frame the root view hands it `dark` and `canvas` from the palette.
Rectangle {
    id: page
    objectName: "launch-page"
    property QtObject facade: null
    property var route: null
    readonly property QtObject theme: route && route.theme ? route.theme : null
    property bool dark: theme ? theme.dark : false
    property color canvas: theme ? theme.colors.canvas : "transparent"
    color: canvas

    Image {
        objectName: "launch-mark"
        anchors.centerIn: parent
        width: 48
        height: 48
        sourceSize.width: 96
        sourceSize.height: 96
        fillMode: Image.PreserveAspectFit
        smooth: true
        Accessible.role: Accessible.Graphic
        Accessible.name: "Kavru"
        source: page.dark ? "qrc:/qt/qml/Kavru/Design/images/app_mark_white.png"
                          : "qrc:/qt/qml/Kavru/Design/images/app_mark.png"
    }
}
