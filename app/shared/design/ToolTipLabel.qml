import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// A hover label: `caption` in `surface` on a `text` ground, radius 6.
T.ToolTip {
    id: tip
    property bool shown: false
    visible: shown && text.length > 0
    delay: 600
    y: -implicitHeight - 4
    leftPadding: 8
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6
    closePolicy: T.Popup.NoAutoClose
    contentItem: StyledText {
        text: tip.text
        textStyle: "caption"
        color: Theme.colors.surface
    }
    background: Rectangle {
        color: Theme.colors.text
        radius: 6
    }
}
