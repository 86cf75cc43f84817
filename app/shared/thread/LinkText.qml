import QtQuick
import Kavru.Design
import Kavru.Thread

// A message text with its links live: coloured, underlined while the
// pointer is over them, opened by a click (after the guard), with a menu
// to open or copy them on a secondary click. A message with mentions shows
// its runs instead, the mentions as chips: hovering one with a handle names
// "@handle" (with `handleTooltips`), clicking one of a user opens the member
// (with `openMember`). The text stays plain.
TextEdit {
    id: view
    objectName: "link-text"
    required property string content
    property int textStyle: 0
    property real pixelSize: 14
    property real lineHeightPx: 19
    // The message's mention runs (a row's "mentions"); empty for none.
    property var mentions: []
    property bool handleTooltips: false
    // function(userId, at): opens the member's card at a window point; null
    // leaves the chips without a click.
    property var openMember: null

    text: linkModel.shown
    readOnly: true
    selectByMouse: false
    activeFocusOnPress: false
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Theme.colors.text
    font.family: Design.textStyle("body", 0).family
    font.pixelSize: pixelSize
    Accessible.role: Accessible.StaticText
    Accessible.name: linkModel.shown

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
        // The words, not the field's text: painting the links changes the
        // field's document, which announces its text anew.
        text: view.content
        mentions: view.mentions || []
        document: view.textDocument
        lineHeight: view.lineHeightPx
        linkColor: Theme.colors.accentText
        onJoinFailed: (text) => { if (view.visible) Surfaces.showToast(view, text, true, "") }
    }

    // The character under a point (not the caret position nearest to it),
    // or -1 beside the text.
    function charUnder(x, y) {
        const caret = view.positionAt(x, y)
        for (const at of [caret - 1, caret]) {
            if (at < 0 || at >= view.length)
                continue
            const from = view.positionToRectangle(at)
            const to = view.positionToRectangle(at + 1)
            if (y < from.y || y >= from.y + from.height)
                continue
            const right = to.y === from.y ? to.x : view.width
            if (x >= Math.min(from.x, right) && x < Math.max(from.x, right))
                return at
        }
        return -1
    }
    function linkUnder(x, y) {
        return linkModel.count > 0 ? linkModel.linkAt(view.charUnder(x, y)) : -1
    }
    // The chip under a point that does something there ({} for none): a
    // handle to name, or a member to open.
    function chipUnder(x, y) {
        if (linkModel.mentionCount === 0)
            return ({})
        const chip = linkModel.mentionAt(view.charUnder(x, y))
        const names = view.handleTooltips && (chip.handle || "") !== ""
        const opens = view.openMember !== null && (chip.userId || "") !== ""
        return names || opens ? chip : ({})
    }
    property var pointedChip: ({})
    function point(x, y) {
        linkModel.hovered = view.linkUnder(x, y)
        view.pointedChip = view.chipUnder(x, y)
    }
    function unpoint() {
        linkModel.hovered = -1
        view.pointedChip = ({})
    }

    ToolTipLabel {
        id: handleTip
        objectName: "mention-handle-tip"
        readonly property string handle: view.handleTooltips ? (view.pointedChip.handle || "") : ""
        text: handle !== "" ? "@" + handle : ""
        shown: handle !== ""
        x: handle !== "" ? view.positionToRectangle(view.pointedChip.start).x : 0
        y: (handle !== "" ? view.positionToRectangle(view.pointedChip.start).y : 0) - implicitHeight - 4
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
        enabled: linkModel.count > 0 || linkModel.mentionCount > 0
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: linkModel.hovered >= 0 || (view.openMember !== null && (view.pointedChip.userId || "") !== "")
                     ? Qt.PointingHandCursor : Qt.ArrowCursor
        pressAndHoldInterval: 500
        onPositionChanged: (mouse) => view.point(mouse.x, mouse.y)
        onEntered: view.point(mouseX, mouseY)
        onExited: view.unpoint()
        onPressed: (mouse) => {
            const chip = view.chipUnder(mouse.x, mouse.y)
            const opens = view.openMember !== null && (chip.userId || "") !== "" && mouse.button === Qt.LeftButton
            mouse.accepted = opens || view.linkUnder(mouse.x, mouse.y) >= 0
        }
        onClicked: (mouse) => {
            const chip = view.chipUnder(mouse.x, mouse.y)
            if (view.openMember !== null && (chip.userId || "") !== "" && mouse.button === Qt.LeftButton) {
                view.openMember(chip.userId, view.mapToItem(null, mouse.x, mouse.y))
                return
            }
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
