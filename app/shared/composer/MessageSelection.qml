import QtQuick
import Kavru.Design
import Kavru.Composer

// A message's selectable text (its body or a caption) inside a
// ThreadSelectionArea: plain text that paints its part of the thread's
// selection. The area finds it by `selectionKey`, the row's key.
TextEdit {
    id: body
    objectName: "message-selection"
    property string selectionKey: ""
    property ThreadSelection selection: null
    property string textStyle: "body"
    readonly property var metrics: Design.textStyle(textStyle, 0)

    readOnly: true
    selectByMouse: false
    activeFocusOnPress: false
    persistentSelection: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Theme.colors.text
    selectionColor: Theme.colors.accentSoft
    selectedTextColor: Theme.colors.text
    font.family: metrics.family
    font.pixelSize: metrics.size
    font.weight: metrics.weight

    function showPart() {
        const from = body.selection ? body.selection.partStart(body.selectionKey) : -1
        if (from < 0)
            body.deselect()
        else
            body.select(from, body.selection.partEnd(body.selectionKey))
    }

    Component.onCompleted: showPart()
    onSelectionKeyChanged: showPart()
    Connections {
        target: body.selection
        function onChanged() { body.showPart() }
    }
}
