import QtQuick
import Kavru.Design
import Kavru.Thread

// A channel thread's messages with mention chips.
Item {
    readonly property var list: [pageThreadMentions]

    Component { id: pageThreadMentions; GalleryMentions { width: window.width; height: window.height; compact: window.compact } }
}
