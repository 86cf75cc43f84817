import QtQuick
import Kavru.Design

// The forms' filled button: while a request runs it is disabled and shows
// a 22 × 22 progress ring of stroke 2 in place of its label.
KButton {
    id: button
    property bool busy: false
    property string label: ""
    // The label centred in a stretched button (off where the button takes
    // its own width).
    property bool centred: true
    kind: "filled"
    leftPadding: centred ? Math.max(20, (width - implicitContentWidth) / 2) : 20
    text: busy ? "" : label
    Accessible.name: label

    KBusyIndicator {
        objectName: button.objectName + "-ring"
        visible: button.busy
        running: button.busy
        size: 22
        lineWidth: 2
        anchors.centerIn: parent
    }
}
