import QtQuick
import Kavru.Shell

// What the router shows: its page stack, filling the view. The root view
// places it inside its gates and overlays.
FocusScope {
    id: view
    objectName: "router-view"
    required property RouterFacade router

    RouteStack {
        anchors.fill: parent
        focus: true
        model: view.router.pages
    }
}
