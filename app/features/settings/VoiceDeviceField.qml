import QtQuick
import Kavru.Design
import Kavru.Settings

// A device chooser: the ticked device's label (or the system default, or
// the empty line); a press opens the list as a popover as wide as the
// field. `pickAction(id, isDefault)` runs with the chosen row.
Rectangle {
    id: field
    property string kind: ""
    property string label: ""
    property string icon: ""
    property bool loaded: false
    property var options: []
    property string ticked: ""
    property string shownText: ""
    property string systemDefault: ""
    property var pickAction: null
    readonly property bool pressable: loaded && options.length > 0

    implicitHeight: 40
    radius: 8
    color: mouse.containsMouse && pressable ? Theme.colors.hover : "transparent"
    border.width: 1
    border.color: activeFocus ? Theme.colors.accent : Theme.colors.border
    activeFocusOnTab: pressable

    Accessible.role: pressable ? Accessible.Button : Accessible.StaticText
    Accessible.name: label
    Accessible.description: shownText

    function open() {
        if (!pressable)
            return
        Surfaces.showAnchoredPopover(field, rowsBody, field.label, field.width, {}, (value) => {
            if (value === undefined || typeof field.pickAction !== "function")
                return
            field.pickAction(value === null ? "" : value, value === null)
        })
    }
    Keys.onReturnPressed: open()
    Keys.onSpacePressed: open()

    KIcon {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: field.icon
        size: 18
        color: Theme.colors.textMuted
    }
    StyledText {
        objectName: field.kind + "_text"
        x: 40
        width: parent.width - x - (chevron.visible ? 36 : 12)
        anchors.verticalCenter: parent.verticalCenter
        text: field.shownText
        textStyle: "bodyDense"
        color: field.pressable ? Theme.colors.text : Theme.colors.textMuted
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    KIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        visible: field.pressable
        name: "expand_more"
        size: 18
        color: Theme.colors.textMuted
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: field.pressable
        onClicked: field.open()
    }

    Component {
        id: rowsBody
        Column {
            property var host: null
            PopoverRow {
                objectName: field.kind + "_row_system_default"
                visible: field.systemDefault.length > 0
                label: field.systemDefault
                selected: field.ticked.length === 0
                autofocus: selected
                action: () => parent.host.finish(null, true)
            }
            Repeater {
                model: field.options
                PopoverRow {
                    required property var modelData
                    objectName: field.kind + "_row_" + modelData.id
                    label: modelData.label
                    selected: field.ticked === modelData.id
                    autofocus: selected
                    action: () => parent.host.finish(modelData.id, true)
                }
            }
        }
    }
}
