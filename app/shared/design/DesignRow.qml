import QtQuick
import Kavru.Design

// The list row every list screen shares: leading view, title and subtitle,
// trailing view; selection ground and bar, keyboard focus ring (keyboard
// only), hover strip (mouse only, dense rows), and the row's actions as a
// context menu on a secondary click, a long press, Shift+F10 or the menu
// key.
FocusScope {
    id: row
    property string title: ""
    property string subtitle: ""
    property Component leading: null
    property Component trailing: null
    property var tapAction: null
    property var actions: []
    property var hoverActions: []
    property var menuHeader: null
    property var menuCaption: null
    property var menuFooter: null
    property bool selected: false
    // undefined: the style's own weight
    property var emphasised: undefined
    // The title's colour (the error colour for a destructive row).
    property color titleColor: Theme.colors.text
    property bool dense: false
    property bool divider: false
    property real minHeight: -1
    property var padding: null     // {left, top, right, bottom}
    property real radius: 0

    readonly property bool hasSubtitle: subtitle.length > 0
    readonly property real padLeft: padding ? padding.left : 16
    readonly property real padRight: padding ? padding.right : (dense ? 16 : 12)
    readonly property real padTop: padding ? padding.top : (dense ? 4 : 8)
    readonly property real padBottom: padding ? padding.bottom : (dense ? 4 : 8)
    readonly property real defaultMinHeight: dense ? (hasSubtitle ? 48 : 32) : (hasSubtitle ? 72 : 56)
    readonly property bool hovered: hover.hovered
    readonly property bool keyboardFocused: activeFocus && focusReason !== Qt.MouseFocusReason
    readonly property bool showsHoverStrip: hovered && dense && hoverActions.length > 0
    property int focusReason: Qt.OtherFocusReason

    activeFocusOnTab: true
    implicitHeight: Math.max(minHeight >= 0 ? minHeight : defaultMinHeight,
                             padTop + content.implicitHeight + padBottom)
    implicitWidth: 320

    Accessible.role: tapAction ? Accessible.Button : Accessible.ListItem
    Accessible.name: title
    Accessible.selected: selected

    function openMenu(point) {
        if (!row.actions || row.actions.length === 0)
            return
        Surfaces.showRowActions(row, row.actions, {
            at: point, header: row.menuHeader, caption: row.menuCaption, footer: row.menuFooter
        })
    }

    Keys.onPressed: (event) => {
        if (Design.keyOpensContextMenu(event.key, event.modifiers) && row.actions.length > 0) {
            row.openMenu(null)
            event.accepted = true
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                   && typeof row.tapAction === "function") {
            row.tapAction()
            event.accepted = true
        }
    }
    onActiveFocusChanged: if (!activeFocus) focusReason = Qt.OtherFocusReason

    Rectangle {
        id: ground
        anchors.fill: parent
        radius: row.radius
        color: row.selected ? Theme.colors.accentSoft
             : (mouse.pressed || row.hovered) && (row.tapAction || row.actions.length > 0) ? Theme.colors.hover
             : "transparent"
        Behavior on color { enabled: !Theme.reducedMotion; ColorAnimation { duration: 200 } }
    }
    Rectangle {
        objectName: "design-row-selection-bar"
        visible: row.selected
        x: 0
        y: 4
        width: 2
        height: row.height - 8
        color: Theme.colors.accent
    }

    // Under the content, so a view inside the row that handles its own
    // presses (a button, a nested context-menu region) gets them first.
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (event) => {
            row.focusReason = Qt.MouseFocusReason
            row.forceActiveFocus(Qt.MouseFocusReason)
            row.longPressed = false
            if (Design.clickOpensContextMenu(event.button, event.modifiers)) {
                const p = row.mapToItem(null, event.x, event.y)
                if (Design.claimMenuPress(Design.currentPressId()))
                    row.openMenu(Qt.point(p.x, p.y))
                event.accepted = true
            } else if (event.button === Qt.LeftButton && row.actions.length > 0) {
                mouse.downX = event.x
                mouse.downY = event.y
                longPress.start()
            }
        }
        onPositionChanged: (event) => {
            if (longPress.running && Math.hypot(event.x - mouse.downX, event.y - mouse.downY) > 18)
                longPress.stop()
        }
        onReleased: longPress.stop()
        onCanceled: longPress.stop()
        onClicked: (event) => {
            if (event.button === Qt.LeftButton && !Design.clickOpensContextMenu(event.button, event.modifiers)
                    && !row.longPressed && typeof row.tapAction === "function")
                row.tapAction()
        }
        // A quick second click is a double click: it taps again.
        onDoubleClicked: (event) => {
            if (event.button === Qt.LeftButton && typeof row.tapAction === "function")
                row.tapAction()
        }
        property real downX: 0
        property real downY: 0
    }

    // The long press, on the design clock: a haptic tap (nothing on Linux)
    // and the menu without a position; the press then taps nothing.
    property bool longPressed: false
    DesignTimer {
        id: longPress
        objectName: "design-row-long-press"
        interval: Design.longPressMs()
        onTriggered: {
            row.longPressed = true
            Design.mediumHapticTap()
            row.openMenu(null)
        }
    }

    Row {
        id: content
        x: row.padLeft
        y: row.padTop
        width: row.width - row.padLeft - row.padRight
        height: row.height - row.padTop - row.padBottom
        spacing: 0
        Loader {
            id: leadingLoader
            sourceComponent: row.leading
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: leadingLoader.item ? (row.dense ? 10 : 12) : 0; height: 1 }
        Column {
            id: titles
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - leadingLoader.width - (leadingLoader.item ? (row.dense ? 10 : 12) : 0)
                   - (trailingLoader.item ? trailingLoader.width + 12 : 0)
            StyledText {
                objectName: "design-row-title"
                width: parent.width
                text: row.title
                color: row.titleColor
                textStyle: row.dense ? "bodyDense" : "itemTitle"
                weight: row.emphasised === true ? 500 : row.emphasised === false ? 400 : 0
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            StyledText {
                objectName: "design-row-subtitle"
                visible: row.hasSubtitle
                width: parent.width
                text: row.subtitle
                textStyle: row.dense ? "caption" : "bodyDense"
                color: row.emphasised === true ? Theme.colors.text : Theme.colors.textMuted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Item { width: trailingLoader.item ? 12 : 0; height: 1 }
        Loader {
            id: trailingLoader
            sourceComponent: row.trailing
            anchors.verticalCenter: parent.verticalCenter
            opacity: row.showsHoverStrip ? 0 : 1
            Behavior on opacity { enabled: !Theme.reducedMotion; NumberAnimation { duration: 80 } }
        }
    }

    Rectangle {
        objectName: "design-row-divider"
        visible: row.divider
        x: row.dense ? 52 : 68
        width: row.width - x
        height: 1
        anchors.bottom: parent.bottom
        color: Theme.colors.border
    }

    // The hover strip over the row's end: shown at once, fading in. Made
    // only for a row with hover verbs: most rows of a long list have none.
    Loader {
        active: row.hoverActions.length > 0
        anchors.right: parent.right
        anchors.rightMargin: row.padRight
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: RowHoverActions {
            visible: row.showsHoverStrip
            glyphs: row.hoverActions
            duration: 80
            border.width: 0
            color: row.selected ? Theme.colors.accentSoft : Design.blend(Theme.colors.hover, Theme.colors.canvas)
            onMore: row.openMenu(null)
        }
    }

    // Keyboard focus ring.
    Rectangle {
        objectName: "design-row-focus-ring"
        anchors.fill: parent
        radius: row.radius
        color: "transparent"
        border.width: 2
        border.color: Theme.colors.accent
        visible: row.keyboardFocused
    }

    // Only a mouse or a trackpad hovers; a touch never does.
    HoverHandler {
        id: hover
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
    }
}
