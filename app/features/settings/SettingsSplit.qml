import QtQuick
import Kavru.Design
import Kavru.Settings

// The two-pane settings layout: a 240-px list of categories (one focus
// stop; Arrow Up/Down, Home and End move the selection) and the selected
// category's page beside it, built fresh for every category.
// categories: [{ id, label, icon, note, group, page (Component), key }]
FocusScope {
    id: split
    property string title: ""
    property var categories: []
    property string initialId: ""
    property var selectedAction: null
    property list<Item> footer
    readonly property alias selection: selection
    readonly property string selectedId: selection.selectedId
    readonly property var selectedCategory: categories[Math.max(0, selection.selectedIndex)] || null
    readonly property var groupStarts: Design.settingsGroupStarts(categories.map(c => c.group || null))

    // The shown page when it scrolls (the header lifts over it).
    property Flickable currentPage: null
    readonly property bool isSettingsSplit: true
    function select(id) { selection.select(id) }

    SettingsSelection {
        id: selection
        initialId: split.initialId
        ids: split.categories.map(c => c.id)
        onSelected: (id) => { if (typeof split.selectedAction === "function") split.selectedAction(id) }
    }

    Item {
        id: column
        objectName: "settings-split-column"
        width: 240
        height: split.height
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.colors.border
        }
        PaneHeader {
            id: listHeader
            objectName: "settings-title"
            width: parent.width - 1
            title: split.title
            scrollSource: list
        }
        Flickable {
            id: list
            objectName: "settings-categories"
            y: listHeader.height
            width: parent.width - 1
            height: parent.height - y
            contentHeight: listColumn.implicitHeight + 16
            clip: true
            activeFocusOnTab: true
            focus: true
            Accessible.name: DesignTexts.settingsCategories
            Keys.onPressed: (event) => { event.accepted = selection.handleKey(event.key) }

            Column {
                id: listColumn
                x: 8
                y: 8
                width: list.width - 16
                Repeater {
                    model: split.categories
                    Column {
                        required property var modelData
                        required property int index
                        width: listColumn.width
                        Item {
                            width: 1
                            height: 16
                            visible: split.groupStarts[index] === "gap"
                        }
                        SectionLabel {
                            visible: split.groupStarts[index] === "label"
                            width: parent.width
                            text: modelData.group || ""
                            dense: true
                            leftInset: 8
                            topInset: index === 0 ? 4 : 20
                            rightInset: 8
                            bottomInset: 6
                        }
                        DesignRow {
                            objectName: modelData.key || ("settings-category-" + modelData.id)
                            width: parent.width
                            dense: true
                            title: modelData.label
                            subtitle: modelData.note || ""
                            selected: split.selectedId === modelData.id
                            radius: 6
                            padding: ({ left: 8, top: 4, right: 8, bottom: 4 })
                            activeFocusOnTab: false
                            focus: false
                            leading: Component {
                                KIcon {
                                    name: modelData.icon || ""
                                    size: 18
                                    color: split.selectedId === modelData.id ? Theme.colors.accent : Theme.colors.textFaint
                                }
                            }
                            tapAction: function() { selection.select(modelData.id); list.forceActiveFocus() }
                            Rectangle {
                                anchors.fill: parent
                                radius: 6
                                color: "transparent"
                                border.width: 2
                                border.color: Theme.colors.accent
                                visible: list.activeFocus && split.selectedId === modelData.id
                            }
                        }
                    }
                }
                Item { width: 1; height: 8; visible: split.footer.length > 0 }
                Rectangle { width: parent.width; height: 1; color: Theme.colors.border; visible: split.footer.length > 0; objectName: "settings-split-footer-line" }
                Item { width: 1; height: 8; visible: split.footer.length > 0 }
                Column {
                    width: parent.width
                    children: split.footer
                }
            }
        }
    }

    Item {
        objectName: "settings-split-detail"
        x: 240
        width: split.width - 240
        height: split.height
        PaneHeader {
            id: detailHeader
            width: parent.width
            title: split.selectedCategory ? split.selectedCategory.label : ""
            scrollSource: split.currentPage
        }
        // A new page for every category.
        Repeater {
            model: split.selectedId !== "" ? [split.selectedId] : []
            Loader {
                id: pageLoader
                required property string modelData
                objectName: "settings-detail-" + modelData
                y: detailHeader.height
                width: parent ? parent.width : 0
                height: parent ? parent.height - y : 0
                sourceComponent: split.selectedCategory ? split.selectedCategory.page : null
                onLoaded: split.currentPage = item && item.hasOwnProperty("contentY") ? item : null
            }
        }
    }
}
