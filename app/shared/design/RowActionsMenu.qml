import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// The row-actions menu at a pointer or next to a row: placed after it has
// been measured (flipping left near the right edge), focus on its node,
// arrows move between verbs, Enter or Space chooses, ArrowRight opens a
// submenu, Escape or a press outside (which goes no further) closes it.
// The chosen verb runs after the menu has gone.
T.Popup {
    id: menu
    // A submenu's list (see Surfaces.submenuVerbs): the verbs follow it.
    property var submenuSource: null
    property var verbs: submenuSource !== null ? Surfaces.submenuVerbs(submenuSource) : []
    property var caption: null
    property var slot: null
    property var footer: null
    property bool touch: false
    property rect anchorRect: Qt.rect(0, 0, 0, 0)
    property var finishedCallback: null     // function(verb or null)
    property var parentMenu: null
    property var chosenVerb: null
    property bool placed: false
    property bool done: false
    readonly property real overlayWidth: parent ? parent.width : 0
    readonly property real overlayHeight: parent ? parent.height : 0

    property var childMenu: null
    // Each submenu's list is asked for once, the first time it is shown.
    property var submenuSources: []

    function submenuSourceOf(verb) {
        for (let i = 0; i < submenuSources.length; ++i)
            if (submenuSources[i].verb === verb)
                return submenuSources[i].source
        const source = verb.submenu()
        submenuSources = submenuSources.concat([{ verb: verb, source: source }])
        return source
    }

    function choose(verb) {
        if (parentMenu) {
            parentMenu.choose(verb)
            close()
            return
        }
        if (childMenu && childMenu.visible)
            childMenu.close()
        chosenVerb = verb
        close()
    }
    function dismiss() {
        if (childMenu && childMenu.visible)
            childMenu.close()
        close()
    }
    function openSubmenu(verb, fromItem) {
        const p = fromItem.mapToItem(menu.parent, fromItem.width, 0)
        const source = submenuSourceOf(verb)
        if (childMenu && childMenu.visible)
            childMenu.close()
        childMenu = Surfaces.menuComponent.createObject(menu.parent, {
            submenuSource: source, touch: false, parentMenu: menu,
            anchorRect: Qt.rect(p.x, p.y, 0, 0)
        })
        childMenu.open()
    }
    function moveFocus(step) {
        const items = []
        for (let i = 0; i < entries.children.length; ++i) {
            const loader = entries.children[i]
            if (loader && loader.isVerb && loader.verbItem)
                items.push(loader.verbItem)
        }
        if (items.length === 0)
            return
        let at = -1
        for (let j = 0; j < items.length; ++j)
            if (items[j].activeFocus)
                at = j
        const next = at < 0 ? (step > 0 ? 0 : items.length - 1) : Math.max(0, Math.min(items.length - 1, at + step))
        items[next].forceActiveFocus()
    }

    objectName: "row-actions-menu-popup"
    modal: false
    dim: false
    focus: true
    padding: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    topPadding: 4
    bottomPadding: 4
    closePolicy: T.Popup.CloseOnEscape
    width: Math.max(220, entries.implicitWidth)
    x: placed ? Design.menuLeft(anchorRect, width, overlayWidth) : anchorRect.x
    y: Design.menuTop(anchorRect, height, overlayHeight)
    opacity: placed ? 1 : 0

    background: Rectangle {
        objectName: "row-actions-menu-panel"
        visible: menu.placed
        color: Theme.colors.surfaceRaised
        radius: 8
        border.width: 1
        border.color: Theme.colors.border
        ElevationShadow { elevation: 2 }
    }

    contentItem: FocusScope {
        id: node
        objectName: "row-actions-menu"
        focus: true
        implicitHeight: entries.implicitHeight
        implicitWidth: entries.implicitWidth
        Keys.onUpPressed: menu.moveFocus(-1)
        Keys.onDownPressed: menu.moveFocus(1)
        ActionEntries {
            id: entries
            width: parent.width
            verbs: menu.verbs
            caption: menu.caption
            slot: menu.slot
            footer: menu.footer
            touch: menu.touch
            onChosen: (verb) => menu.choose(verb)
            onOpenSubmenu: (verb, from) => {
                if (menu.touch)
                    menu.choose(verb)
                else
                    menu.openSubmenu(verb, from)
            }
        }
    }

    OverlayWatch {
        panel: menu.contentItem ? menu.contentItem.parent : null
        active: menu.opened && !menu.parentMenu
        otherPanel: menu.childMenu && menu.childMenu.contentItem ? menu.childMenu.contentItem.parent : null
        swallow: true
        onPressedOutside: menu.dismiss()
    }

    onOpened: {
        Qt.callLater(() => {
            menu.placed = true
            node.forceActiveFocus()
        })
    }

    onClosed: {
        if (done)
            return
        done = true
        const callback = finishedCallback
        finishedCallback = null
        const verb = chosenVerb
        // The verb runs after the menu has gone, so it may open a dialog,
        // a sheet or another menu at once.
        Qt.callLater(() => {
            if (typeof callback === "function")
                callback(verb)
        })
        destroy()
    }
}
