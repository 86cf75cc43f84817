import QtQuick
import Kavru.Design
import Kavru.App

// Tells the user, in a failure toast, each time the high noise-suppression
// level could not keep up during a call and medium took over. Shows its
// content unchanged.
Item {
    id: layer
    objectName: "noise-fallback-toasts"
    // The levels' fall-back flag; a toast each time it turns true.
    property bool fallback: false
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
    onFallbackChanged: if (fallback) Surfaces.showToast(layer, AppTexts.noiseFallback, true, "noise-fallback-toast")
}
