import QtQuick
import Kavru.Design
import Kavru.Thread

// The thread's rows and attachment tiles (ThreadTestbed fakes the media).
Item {
    readonly property var list: [pageThread, pageAttachments]

    Component { id: pageThread; GalleryThread { width: window.width; height: window.height; compact: window.compact } }
    Component { id: pageAttachments; GalleryAttachments { width: window.width; height: window.height; compact: window.compact } }
}
