import QtQuick
import Kavru.Design
import Kavru.Shell

// One stack of routed pages, bottom to top. Every page stays alive while
// covered (it keeps its state); only the top one is shown and has the
// focus, with the one right under it when the top page lets it be seen
// (its root's `seeThrough` is true: the photo viewer). Each page's root
// gets `facade` and `route` when it is made.
FocusScope {
    id: stack
    property var model: null
    // Added to every page's `route` map (the shell adds openCommandMenu);
    // every page also finds the theme in force there (`route.theme`).
    property var routeExtras: ({})
    readonly property int count: model ? model.count : 0
    readonly property Item topPage: repeater.count > 0 && repeater.itemAt(repeater.count - 1)
                                    ? repeater.itemAt(repeater.count - 1).item : null

    // Glides the top page's scrolling view (its `primaryFlickable`) back to
    // its start, on the design clock.
    function scrollTopToStart() {
        const page = stack.topPage
        const flickable = page && page.primaryFlickable ? page.primaryFlickable : null
        if (!flickable) return
        scroller.start(flickable, flickable.originY)
    }

    ClockedScroll {
        id: scroller
        objectName: "route-stack-scroller"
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
            readonly property Item above: index === repeater.count - 2 ? repeater.itemAt(index + 1) : null
            readonly property bool seenThrough: above !== null && above.item !== null && above.item.seeThrough === true
            objectName: "route-page-" + screen
            anchors.fill: parent
            visible: onTop || seenThrough
            focus: onTop
            Component.onCompleted: setSource(qmlFile, {
                facade: pageLoader.facade,
                route: Object.assign({ screen: pageLoader.screen, location: pageLoader.location,
                                       pageKey: pageLoader.pageKey, theme: Theme }, stack.routeExtras)
            })
        }
    }
}
