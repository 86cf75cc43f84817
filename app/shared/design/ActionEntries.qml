import QtQuick
import Kavru.Design

// The entries of a row-actions menu or sheet in their order, with the
// separators of the design's rules.
Column {
    id: entries
    property var verbs: []
    property var caption: null   // function(style) -> Component, or a Component
    property var slot: null      // Component
    property var footer: null    // function(style) -> Component, or a Component
    // A verb's `builder` (a custom row, which handles its own presses) is
    // the same: a function of the style ("menu" or "sheet"), or a Component.
    property bool touch: false
    property bool sheet: false
    signal chosen(var verb)
    signal openSubmenu(var verb, Item from)

    readonly property string styleName: sheet ? "sheet" : "menu"
    readonly property var model: Design.menuEntries(!!caption, !!slot, verbs.map(v => ({
        destructive: !!v.destructive, separated: !!v.separated })), !!footer)

    function componentOf(part) {
        return typeof part === "function" ? part(entries.styleName) : part
    }
    function firstItem() {
        for (let i = 0; i < repeater.count; ++i) {
            const it = repeater.itemAt(i)
            if (it && it.isVerb)
                return it.verbItem
        }
        return null
    }
    function lastItem() {
        for (let i = repeater.count - 1; i >= 0; --i) {
            const it = repeater.itemAt(i)
            if (it && it.isVerb)
                return it.verbItem
        }
        return null
    }

    Repeater {
        id: repeater
        model: entries.model
        delegate: Loader {
            id: entry
            required property var modelData
            readonly property bool isVerb: modelData.kind === "verb"
            readonly property Item verbItem: isVerb ? item : null
            width: entries.width
            sourceComponent: modelData.kind === "separator" ? separatorComponent
                           : modelData.kind === "verb" ? (entries.componentOf(entries.verbs[modelData.verb].builder) || verbComponent)
                           : modelData.kind === "caption" ? entries.componentOf(entries.caption)
                           : modelData.kind === "slot" ? entries.slot
                           : entries.componentOf(entries.footer)
            Component {
                id: verbComponent
                RowActionItem {
                    verb: entries.verbs[entry.modelData.verb]
                    touch: entries.touch
                    sheet: entries.sheet
                    onChosen: entries.chosen(verb)
                    onOpenSubmenu: entries.openSubmenu(verb, this)
                    KeyNavigation.down: null
                }
            }
        }
    }
    Component {
        id: separatorComponent
        Item {
            objectName: "row-actions-separator"
            width: entries.width
            height: entries.sheet ? 1 : 6
            Rectangle {
                width: parent.width
                height: 1
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.colors.border
            }
        }
    }
}
