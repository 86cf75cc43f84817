import QtQuick
import Kavru.Design

// A few lines of plain words in the design's field look, with a hint while
// empty. `minLines` and `maxLines` bound its height; longer text scrolls.
Rectangle {
    id: area
    property alias text: edit.text
    property alias cursorPosition: edit.cursorPosition
    property string placeholderText: ""
    property int minLines: 2
    property int maxLines: 5
    readonly property real lineHeight: 22
    readonly property var metrics: Design.textStyle("body", 0)
    implicitHeight: Math.min(Math.max(edit.contentHeight, minLines * lineHeight), maxLines * lineHeight) + 24
    height: implicitHeight
    radius: 8
    color: Theme.colors.surface
    border.width: edit.activeFocus ? 2 : 1
    border.color: edit.activeFocus ? Theme.colors.accent : Theme.colors.border
    opacity: enabled ? 1 : 0.6

    function forceEditFocus() { edit.forceActiveFocus() }

    Flickable {
        id: flick
        x: 12
        y: 12
        width: parent.width - 24
        height: parent.height - 24
        contentHeight: edit.contentHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        TextEdit {
            id: edit
            objectName: area.objectName + "-edit"
            width: flick.width
            height: Math.max(contentHeight, flick.height)
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            color: Theme.colors.text
            selectionColor: Theme.colors.accentSoft
            font.family: area.metrics.family
            font.pixelSize: area.metrics.size
            focus: true
            enabled: area.enabled
            onCursorRectangleChanged: {
                if (cursorRectangle.y < flick.contentY)
                    flick.contentY = cursorRectangle.y
                else if (cursorRectangle.y + cursorRectangle.height > flick.contentY + flick.height)
                    flick.contentY = cursorRectangle.y + cursorRectangle.height - flick.height
            }
        }
        StyledText {
            visible: edit.text.length === 0
            width: flick.width
            text: area.placeholderText
            color: Theme.colors.textMuted
            wrapMode: Text.WordWrap
        }
    }
}
