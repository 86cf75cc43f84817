import QtQuick
import Kavru.Design
import Kavru.Thread

// A message text with its links live: coloured, underlined while the
// pointer is over them, opened by a click (after the guard), with a menu
// to open or copy them on a secondary click. The text stays plain.
TextEdit {
    id: view
    objectName: "link-text"
    required property string content
    property int textStyle: 0
    property real pixelSize: 14
    property real lineHeightPx: 19

    text: content
    readOnly: true
    selectByMouse: false
    activeFocusOnPress: false
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Theme.colors.text
    font.family: Design.textStyle("body", 0).family
    font.pixelSize: pixelSize
    Accessible.role: Accessible.StaticText
    Accessible.name: content

    // Taking part in a thread's text selection: the row's key and the
    // selection whose part in this text is painted (none by default).
    property string selectionKey: ""
    property var threadSelection: null
    persistentSelection: true
    // The selection ground must stand out on either bubble in either theme
    // (the soft accent nearly matches both bubbles' grounds).
    selectionColor: Theme.colors.accent
    selectedTextColor: Theme.colors.onAccent

    function showSelectionPart() {
        if (!view.threadSelection && view.selectedText === "")
            return
        const from = view.threadSelection && view.selectionKey !== "" ? view.threadSelection.partStart(view.selectionKey) : -1
        if (from < 0)
            view.deselect()
        else
            view.select(from, view.threadSelection.partEnd(view.selectionKey))
    }
    // After the text of a reused row has settled.
    onSelectionKeyChanged: Qt.callLater(showSelectionPart)
    onThreadSelectionChanged: Qt.callLater(showSelectionPart)
    Connections {
        target: view.threadSelection
        ignoreUnknownSignals: true
        function onChanged() { view.showSelectionPart() }
    }

    readonly property alias links: linkModel

    LinkTextModel {
        id: linkModel
        services: ThreadServices
        // The words, not the field's text: painting the links changes the
        // field's document, which announces its text anew.
        text: view.content
        document: view.textDocument
        linkColor: Theme.colors.accentText
        onJoinFailed: (text) => { if (view.visible) Surfaces.showToast(view, text, true, "") }
    }

    function linkUnder(x, y) {
        return linkModel.count > 0 ? linkModel.linkAt(view.positionAt(x, y)) : -1
    }
    // Opens the link at a point of this view; false when there is none.
    function openAt(x, y) {
        const number = linkUnder(x, y)
        if (number < 0)
            return false
        ThreadSurfaces.openLink(view, linkModel, number)
        return true
    }

    // Presses on a link are this area's; any other press goes on to what
    // lies below (the bubble, the thread's selection).
    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: linkModel.count > 0
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: linkModel.hovered >= 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
        pressAndHoldInterval: 500
        onPositionChanged: (mouse) => linkModel.hovered = view.linkUnder(mouse.x, mouse.y)
        onEntered: linkModel.hovered = view.linkUnder(mouseX, mouseY)
        onExited: linkModel.hovered = -1
        onPressed: (mouse) => { mouse.accepted = view.linkUnder(mouse.x, mouse.y) >= 0 }
        onClicked: (mouse) => {
            const number = view.linkUnder(mouse.x, mouse.y)
            if (number < 0)
                return
            const secondary = mouse.button === Qt.RightButton || (mouse.modifiers & Qt.ControlModifier)
            if (secondary) {
                const at = view.mapToItem(null, mouse.x, mouse.y)
                Surfaces.showRowActions(view, ThreadSurfaces.linkActions(view, linkModel, number), { at: at })
            } else {
                ThreadSurfaces.openLink(view, linkModel, number)
            }
        }
        onPressAndHold: (mouse) => {
            const number = view.linkUnder(mouse.x, mouse.y)
            if (number >= 0)
                Surfaces.showRowActions(view, ThreadSurfaces.linkActions(view, linkModel, number), {})
        }
    }
}
