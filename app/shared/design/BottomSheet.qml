import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// A modal bottom sheet: top corners rounded 14, a drag handle, the full
// width and up to the whole height of the window. Always dismissible by
// its scrim, Escape or a drag down. Its content is padded at the bottom by
// the height of the on-screen keyboard, so fields stay visible while
// typing; Linux desktops normally have none (Qt then reports no keyboard
// and the padding is 0), but an input method that shows one is followed.
DesignDialog {
    id: sheet
    barrierDismissible: true
    panelName: "bottom-sheet"
    panelBorder: false
    x: 0
    y: windowHeight - height
    width: windowWidth
    height: Math.min(implicitHeight, windowHeight)
    topPadding: 20
    property real keyboardInset: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    bottomPadding: Math.max(0, keyboardInset)
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.reducedMotion ? 0 : 120 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.reducedMotion ? 0 : 120 }
    }

    background: Item {
        objectName: "bottom-sheet"
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -14
            radius: 14
            color: Theme.colors.surfaceRaised
        }
        Rectangle {
            objectName: "bottom-sheet-handle"
            width: 32
            height: 4
            radius: 2
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            color: Theme.colors.textFaint
        }
        DragHandler {
            id: drag
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            onActiveChanged: if (!active && translation.y > 60) sheet.finish(undefined)
        }
    }
}
