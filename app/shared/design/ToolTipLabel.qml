import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// A hover label: `caption` in `surface` on a `text` ground, radius 6.
// It opens once `shown` has held for `restFor` ms, and only if its control
// is still in a window then (a page being replaced keeps no label).
T.ToolTip {
    id: tip
    property bool shown: false
    property int restFor: 600
    property bool rested: false
    visible: shown && rested && text.length > 0
    // The template sizes nothing by itself: the label is as large as its
    // words and padding.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    delay: 0
    y: -implicitHeight - 4
    leftPadding: 8
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6
    closePolicy: T.Popup.NoAutoClose
    function inWindow() { return tip.parent !== null && tip.parent.Window.window !== null }
    onShownChanged: {
        rest.stop()
        rested = shown && restFor <= 0 && inWindow()
        if (shown && restFor > 0)
            rest.restart()
    }
    Timer {
        id: rest
        interval: Math.max(1, tip.restFor)
        onTriggered: tip.rested = tip.inWindow()
    }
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
