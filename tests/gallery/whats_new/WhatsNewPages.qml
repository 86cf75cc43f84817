import QtQuick
import Kavru.Design
import Kavru.WhatsNew

// The "What's new" sheet's gallery pages: one version (no subheading) and
// two versions under "What's new".
QtObject {
    id: pages

    readonly property Component sheetBody: Component { WhatsNewSheet {} }

    readonly property Component oneVersion: Component {
        Rectangle {
            id: canvas
            color: Theme.colors.canvas
            Component.onCompleted: Qt.callLater(() => window.keep([Surfaces.showAdaptiveSheet(canvas, pages.sheetBody,
                { maxWidth: 440, scrollable: false, properties: { content: WhatsNewGallery.content(false) } })]))
        }
    }

    readonly property Component twoVersions: Component {
        Rectangle {
            id: canvas
            color: Theme.colors.canvas
            Component.onCompleted: Qt.callLater(() => window.keep([Surfaces.showAdaptiveSheet(canvas, pages.sheetBody,
                { maxWidth: 440, scrollable: false, properties: { content: WhatsNewGallery.content(true) } })]))
        }
    }

    readonly property var list: [
        { page: oneVersion },
        { page: twoVersions },
    ]
}
