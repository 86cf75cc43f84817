import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// The sheet form of row actions: header, caption, separators, slot, the
// verbs and footer, or "No actions available".
FocusScope {
    id: body
    property var host: null
    property var header: null     // Component
    property var caption: null
    property var slot: null
    property var footer: null
    property string sectionLabel: ""
    // A submenu's list (see Surfaces.submenuVerbs): the verbs follow it.
    property var submenuSource: null
    property var verbs: submenuSource !== null ? Surfaces.submenuVerbs(submenuSource) : []

    readonly property bool noParts: verbs.length === 0 && !slot && !footer && !caption
    readonly property bool captionOnly: !!caption && verbs.length === 0 && !slot && !footer

    objectName: "row-actions-sheet"
    implicitHeight: column.implicitHeight + list.contentHeight + 8
    focus: true

    Column {
        id: column
        width: body.width
        SectionLabel { visible: body.sectionLabel.length > 0; width: parent.width; text: body.sectionLabel }
        Loader { width: parent.width; sourceComponent: body.header }
        Loader {
            width: parent.width
            sourceComponent: typeof body.caption === "function" ? body.caption("sheet") : body.caption
        }
        Rectangle {
            visible: (!!body.header || !!body.caption) && !body.captionOnly
            width: parent.width
            height: 1
            color: Theme.colors.border
        }
        Loader { width: parent.width; sourceComponent: body.slot }
        Rectangle { visible: !!body.slot; width: parent.width; height: 1; color: Theme.colors.border }
        StyledText {
            objectName: "row-actions-empty"
            visible: body.noParts
            width: parent.width
            padding: 24
            text: DesignTexts.noActions
            textStyle: "bodyDense"
            color: Theme.colors.textMuted
        }
    }
    // The verbs and the footer take the height the sheet has left and
    // scroll within it.
    Flickable {
        id: list
        objectName: "row-actions-sheet-list"
        y: column.height
        width: body.width
        height: Math.max(0, Math.min(contentHeight, (body.host ? body.host.availableHeight : contentHeight + column.height + 8)
                                                    - column.height - 8))
        contentWidth: width
        contentHeight: entries.visible ? entries.implicitHeight : 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        T.ScrollBar.vertical: DesignScrollBar {}
        ActionEntries {
            id: entries
            visible: !body.captionOnly && !body.noParts
            width: list.width
            sheet: true
            verbs: body.verbs
            footer: body.footer
            onChosen: (verb) => body.host.finish(verb)
            onOpenSubmenu: (verb, from) => body.host.finish(verb)
        }
    }
}
