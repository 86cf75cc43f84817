import QtQuick
import Kavru.Design

// The bar that replaces a page's header while rows are multi-selected: the
// count, up to three confirmed verbs in the danger style, and "Clear".
// verbs: [{ label, icon, action, title(count), message(count), key }]
Rectangle {
    id: bar
    property int count: 0
    property var verbs: []
    property var clearAction: null
    property bool compact: false

    objectName: "bulk-toolbar"
    implicitHeight: compact ? 48 : 56
    height: implicitHeight
    color: Theme.colors.canvas

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.colors.border }

    function confirmVerb(verb) {
        Surfaces.showConfirm(bar, verb.title(bar.count), verb.message(bar.count), verb.label,
                             { destructive: true }, function(yes) { if (yes) verb.action() })
    }

    Row {
        x: 16
        width: bar.width - 16 - 6
        height: bar.height
        StyledText {
            objectName: "bulk-toolbar-count"
            width: parent.width - buttons.width
            anchors.verticalCenter: parent.verticalCenter
            text: DesignTexts.selectedCount.arg(bar.count)
            textStyle: bar.compact ? "body" : "heading"
            weight: bar.compact ? 500 : 0
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: bar.verbs.slice(0, 3)
                Row {
                    required property var modelData
                    Item { width: 4; height: 1 }
                    KButton {
                        objectName: modelData.key || ""
                        kind: "danger"
                        iconName: modelData.icon || ""
                        text: modelData.label
                        onClicked: bar.confirmVerb(modelData)
                    }
                }
            }
            Item { width: 4; height: 1 }
            KButton {
                objectName: "bulk-toolbar-clear"
                kind: "text"
                text: DesignTexts.clear
                onClicked: if (typeof bar.clearAction === "function") bar.clearAction()
            }
        }
    }
}
