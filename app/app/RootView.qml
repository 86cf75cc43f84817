import QtQuick
import Kavru.Design

// The root of every screen. For now a placeholder until the shell's
// routes and gates are in place.
Rectangle {
    objectName: "rootView"
    color: "#1e1f22"

    KText {
        objectName: "rootViewTitle"
        anchors.centerIn: parent
        text: "Kavru"
        color: "#f2f3f5"
        font.pixelSize: 28
    }

    // Toasts float above every sheet and dialog of the window.
    ToastHost {
        anchors.fill: parent
    }
}
