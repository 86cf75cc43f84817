import QtQuick
import Kavru.Design

// One verb in a menu (or a sheet with `touch`): glyph or tick slot, label,
// optional subtitle, chevron for a submenu; danger when destructive.
FocusScope {
    id: item
    property var verb: ({})
    property bool touch: false
    property bool sheet: false
    signal chosen()
    signal openSubmenu()

    readonly property bool destructive: !!verb.destructive
    readonly property bool hasSubmenu: typeof verb.submenu === "function"
    readonly property color foreground: destructive ? Theme.colors.danger : Theme.colors.text
    readonly property bool highlighted: hover.hovered || item.activeFocus

    objectName: verb.key || ""
    width: parent ? parent.width : 220
    implicitHeight: Math.max(touch || sheet ? 48 : 28, labels.implicitHeight + (verb.subtitle ? 8 : 0))
    implicitWidth: 8 + 4 + glyph.width + (touch ? 16 : 8) + labels.implicitWidth + 8 + 4 + (hasSubmenu ? 24 : 0)
    activeFocusOnTab: true

    Accessible.role: Accessible.MenuItem
    Accessible.name: verb.label || ""
    Accessible.checkable: verb.ticked !== undefined
    Accessible.checked: verb.ticked === true

    Keys.onReturnPressed: hasSubmenu && !touch && !sheet ? item.openSubmenu() : item.chosen()
    Keys.onEnterPressed: hasSubmenu && !touch && !sheet ? item.openSubmenu() : item.chosen()
    Keys.onSpacePressed: hasSubmenu && !touch && !sheet ? item.openSubmenu() : item.chosen()
    Keys.onRightPressed: (event) => { if (hasSubmenu && !touch && !sheet) item.openSubmenu(); else event.accepted = false }

    Rectangle {
        x: item.sheet ? 0 : 4
        width: item.width - (item.sheet ? 0 : 8)
        height: item.height
        radius: item.sheet ? 0 : 6
        color: item.highlighted ? Design.withAlpha(item.foreground, item.destructive ? 0.14 : 0.10) : "transparent"
    }
    KIcon {
        id: glyph
        x: item.sheet ? 16 : 12
        anchors.verticalCenter: parent.verticalCenter
        size: item.touch || item.sheet ? 20 : 16
        name: item.verb.ticked === true ? "check" : item.verb.ticked === false ? "" : (item.verb.icon || "")
        color: item.verb.ticked === true ? Theme.colors.accent : item.foreground
    }
    Column {
        id: labels
        x: glyph.x + glyph.width + (item.touch || item.sheet ? 16 : 8)
        width: item.width - x - 12 - (item.hasSubmenu ? 24 : 0)
        anchors.verticalCenter: parent.verticalCenter
        StyledText {
            width: parent.width
            text: item.verb.label || ""
            textStyle: item.touch || item.sheet ? "body" : "bodyDense"
            color: item.foreground
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        StyledText {
            visible: !!item.verb.subtitle
            width: parent.width
            text: item.verb.subtitle || ""
            textStyle: "caption"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    KIcon {
        visible: item.hasSubmenu
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron_right"
        size: item.touch || item.sheet ? 20 : 16
        color: item.sheet ? Theme.colors.textFaint : item.foreground
    }
    HoverHandler { id: hover; cursorShape: Qt.ArrowCursor }
    // The press is the menu's: nothing under the menu sees it.
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: item.hasSubmenu && !item.touch && !item.sheet ? item.openSubmenu() : item.chosen()
    }
}
