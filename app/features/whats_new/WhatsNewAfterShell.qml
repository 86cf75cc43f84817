import QtQuick
import Kavru.Design
import Kavru.WhatsNew

// Placed over the signed-in shell: once the shell is on screen, its route
// the current one and no call or voice room is on, the release notes not
// seen yet open in a sheet (440 wide). Nothing without the notes' holder.
Item {
    id: after
    objectName: "whats-new-after-shell"
    property bool routeCurrent: true
    readonly property var holder: WhatsNewDoor.afterShell(after)

    function report() {
        if (after.holder) after.holder.setShown(after.visible && after.width > 0, after.routeCurrent)
    }

    onRouteCurrentChanged: Qt.callLater(report)
    onVisibleChanged: Qt.callLater(report)
    Component.onCompleted: Qt.callLater(report)

    Component {
        id: sheetBody
        WhatsNewSheet {}
    }

    // The newest notes asked for from the About page: the same sheet, seen
    // or not.
    Connections {
        target: WhatsNewDoor
        function onLatestAsked(content) {
            Surfaces.showAdaptiveSheet(after, sheetBody, { maxWidth: 440, scrollable: false, properties: { content: content } })
        }
    }

    Connections {
        target: after.holder
        function onShowSheet(content) {
            Surfaces.showAdaptiveSheet(after, sheetBody, { maxWidth: 440, scrollable: false, properties: { content: content } },
                                       function () { if (after.holder) after.holder.sheetClosed() })
        }
    }
}
