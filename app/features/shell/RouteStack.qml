import QtQuick
import Kavru.Design

// One stack of routed pages, bottom to top. Every page stays alive while
// covered (it keeps its state); only the top one is shown and has the
// focus. Each page's root gets `facade` and `route` when it is made.
FocusScope {
    id: stack
    property var model: null
    // Added to every page's `route` map (the shell adds openCommandMenu).
    property var routeExtras: ({})
    readonly property int count: model ? model.count : 0
    readonly property Item topPage: repeater.count > 0 && repeater.itemAt(repeater.count - 1)
                                    ? repeater.itemAt(repeater.count - 1).item : null

    // Animates the top page's scrolling view (its `primaryFlickable`) back
    // to its start.
    function scrollTopToStart() {
        const page = stack.topPage
        const flickable = page && page.primaryFlickable ? page.primaryFlickable : null
        if (!flickable) return
        scroller.stop()
        scroller.target = flickable
        scroller.to = flickable.originY
        scroller.start()
    }

    NumberAnimation {
        id: scroller
        property: "contentY"
        duration: 260
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.2, 0.0, 0.2, 1.0, 1.0, 1.0]
    }

    Repeater {
        id: repeater
        model: stack.model
        delegate: Loader {
            id: pageLoader
            required property int index
            required property string pageKey
            required property string screen
            required property string location
            required property string qmlFile
            required property QtObject facade
            readonly property bool onTop: index === repeater.count - 1
            objectName: "route-page-" + screen
            anchors.fill: parent
            visible: onTop
            focus: onTop
            Component.onCompleted: setSource(qmlFile, {
                facade: pageLoader.facade,
                route: Object.assign({ screen: pageLoader.screen, location: pageLoader.location,
                                       pageKey: pageLoader.pageKey }, stack.routeExtras)
            })
        }
    }
}
