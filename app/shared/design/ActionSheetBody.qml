import QtQuick
import Kavru.Design

// The sheet form of row actions: header, caption, separators, slot, the
// verbs and footer, or "No actions available".
FocusScope {
    id: body
    property var host: null
    property var verbs: []
    property var header: null     // Component
    property var caption: null
    property var slot: null
    property var footer: null
    property string sectionLabel: ""

    readonly property bool noParts: verbs.length === 0 && !slot && !footer && !caption
    readonly property bool captionOnly: !!caption && verbs.length === 0 && !slot && !footer

    objectName: "row-actions-sheet"
    implicitHeight: column.implicitHeight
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
            text: Texts.pick("No actions available", "Kullanılabilir işlem yok")
            textStyle: "bodyDense"
            color: Theme.colors.textMuted
        }
        ActionEntries {
            visible: !body.captionOnly && !body.noParts
            width: parent.width
            sheet: true
            verbs: body.verbs
            footer: body.footer
            onChosen: (verb) => body.host.finish(verb)
            onOpenSubmenu: (verb, from) => body.host.finish(verb)
        }
        Item { width: 1; height: 8 }
    }
}
