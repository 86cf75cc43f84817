import QtQuick
import QtQuick.Layouts
import Kavru.Design

// The centred column of the ringing screens and the plain call screen: at
// most 420 wide, 24 from every side, at least as high as the screen (so a
// filler pushes what follows to the bottom); taller content scrolls.
// `metrics` is the facade's `bodyMetrics` for the height given.
Flickable {
    id: body
    objectName: "call-screen-body"
    property var metrics: ({ topGap: 8, avatarSize: 72 })
    default property alias content: column.data
    contentWidth: width
    contentHeight: Math.max(column.implicitHeight, Math.max(0, height - 48)) + 48
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ColumnLayout {
        id: column
        x: 24 + Math.max(0, (body.width - 48 - width) / 2)
        y: 24
        width: Math.min(420, Math.max(0, body.width - 48))
        height: Math.max(implicitHeight, body.height - 48)
        spacing: 0
    }
}
