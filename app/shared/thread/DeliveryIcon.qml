import QtQuick
import Kavru.Design
import Kavru.Thread

// The 15-px status icon of an own message: sending, sent, delivered, read
// (only with read receipts on) or not sent; white over a picture.
KIcon {
    id: icon
    objectName: "delivery-icon"
    property int status: 1
    property bool readReceipts: false
    property bool overMedia: false
    readonly property var mark: ThreadSupport.deliveryMark(status, readReceipts, Theme.language)

    name: mark.icon === "clock" ? "schedule" : mark.icon === "check" ? "done" : mark.icon === "double-check" ? "done_all" : "error_outline"
    size: 15
    color: mark.tone === "accent" ? Theme.colors.accent
         : mark.tone === "error" ? Theme.colors.danger
         : overMedia ? "white" : Theme.colors.textFaint
    Accessible.ignored: false
    Accessible.role: Accessible.Graphic
    Accessible.name: mark.label
}
