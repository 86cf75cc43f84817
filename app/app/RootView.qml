import QtQuick

// The root of every screen. It draws the launch page from the first frame
// until the start has finished, then the application (AppRoot.qml, whose
// modules exist only from then on), or what stopped the start. Plain
// QtQuick only: nothing of the program is registered at the first frame.
Item {
    id: root
    objectName: "rootView"

    // "launch", "error" or "ready", set by the start.
    property string phase: "launch"
    property bool dark: false
    // The palette's canvas for `dark`, set with it by the start.
    property color canvas: "transparent"
    // Every colour of that palette by role name, set with it by the start.
    property var colors: ({})
    // The RootFacade, once ready.
    property QtObject facade: null
    property string failureTitle: ""
    property string failureStep: ""
    property string failureError: ""
    property string quitText: ""

    // The router's own launch page, by its address: importing its module
    // here would ask for types that are not registered yet.
    Loader {
        objectName: "launchPageLoader"
        anchors.fill: parent
        active: root.phase === "launch"
        Component.onCompleted: setSource("qrc:/qt/qml/Kavru/Shell/LaunchPage.qml",
                                         { dark: Qt.binding(function () { return root.dark }),
                                           canvas: Qt.binding(function () { return root.canvas }) })
    }

    Loader {
        anchors.fill: parent
        active: root.phase === "error"
        sourceComponent: StartupErrorPage {
            colors: root.colors
            dark: root.dark
            title: root.failureTitle
            step: root.failureStep
            error: root.failureError
            quitText: root.quitText
            onQuitRequested: Qt.quit()
        }
    }

    Loader {
        objectName: "appRootLoader"
        anchors.fill: parent
        active: root.phase === "ready" && root.facade !== null
        source: "AppRoot.qml"
        onLoaded: item.facade = root.facade
    }
}
