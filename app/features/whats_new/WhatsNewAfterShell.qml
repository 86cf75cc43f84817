import QtQuick
import Kavru.Design
import Kavru.WhatsNew

// Placed over the signed-in shell with the shell page's holder: once the
// shell is on screen, its route the current one and no call or voice room
// is on, the release notes not seen yet open in a sheet (440 wide); the
// newest notes asked for from the About page open in the same sheet.
// Nothing without a holder.
Item {
    id: after
    objectName: "whats-new-after-shell"
    property bool routeCurrent: true
    property WhatsNewAfterShellHolder holder: null

    function report() {
        if (after.holder) after.holder.setShown(after.visible && after.width > 0, after.routeCurrent)
    }

    onRouteCurrentChanged: Qt.callLater(report)
    onVisibleChanged: Qt.callLater(report)
    onHolderChanged: Qt.callLater(report)
    Component.onCompleted: Qt.callLater(report)

    Component {
        id: sheetBody
        WhatsNewSheet {}
    }

    Connections {
        target: after.holder
        function onShowSheet(content) {
            Surfaces.showAdaptiveSheet(after, sheetBody, { maxWidth: 440, scrollable: false, properties: { content: content } },
                                       function () { if (after.holder) after.holder.sheetClosed() })
        }
        function onShowLatest(content) {
            Surfaces.showAdaptiveSheet(after, sheetBody, { maxWidth: 440, scrollable: false, properties: { content: content } })
        }
    }
}
