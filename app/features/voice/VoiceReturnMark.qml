import QtQuick
import Kavru.Design
import Kavru.Voice

// The rail's square mark of the user's voice session: connected, lost or
// ended, LIVE while a screen is shared. A click goes back to the channel
// (then `openServers` runs), or rejoins once the connection was lost for
// good; it does nothing once the channel was deleted.
Item {
    id: mark
    required property VoiceBarScreen screen
    // Switches the shell to its servers destination.
    property var openServers: null
    readonly property bool warm: screen.alarming || screen.sharing

    objectName: "voice-return-mark"
    visible: screen.shown
    width: visible ? 44 : 0
    height: visible ? 44 : 0
    activeFocusOnTab: visible && !screen.closed
    Accessible.role: screen.closed ? Accessible.StaticText : Accessible.Button
    Accessible.name: screen.markSpoken

    Binding { target: mark.screen; property: "language"; value: Theme.language }

    function click() {
        if (mark.screen.pressMark() && typeof mark.openServers === "function")
            mark.openServers()
    }
    Keys.onReturnPressed: click()
    Keys.onSpacePressed: click()

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: mark.warm ? Theme.colors.warningSoft : Theme.colors.accentSoft
        border.width: mark.activeFocus ? 2 : 0
        border.color: Theme.colors.accent
    }
    KIcon {
        objectName: "voice-return-mark-icon"
        anchors.centerIn: parent
        name: mark.screen.markIcon
        size: 20
        color: mark.warm ? Theme.colors.warningText : Theme.colors.success
    }
    Row {
        objectName: "voice-return-mark-live"
        visible: mark.screen.live
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 6
        anchors.rightMargin: 6
        SharerDot { label: VoiceTexts.live }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: !mark.screen.closed
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: mark.click()
    }
    HoverHandler { id: hover }
    DesignTimer {
        id: rest
        interval: 400
        running: hover.hovered
    }
    property bool tipRested: false
    Connections {
        target: rest
        function onTriggered() { mark.tipRested = hover.hovered }
    }
    Connections {
        target: hover
        function onHoveredChanged() { if (!hover.hovered) mark.tipRested = false }
    }
    ToolTipLabel {
        objectName: "voice-return-mark-tooltip"
        text: mark.screen.markTooltip
        restFor: 0
        shown: mark.tipRested
        x: parent.width + 8
        y: (parent.height - implicitHeight) / 2
    }
}
