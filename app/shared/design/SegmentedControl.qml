import QtQuick
import Kavru.Design

// Two to a few exclusive choices in one outlined row.
// options: [{ value, label, icon (a glyph name, optional), available
// (default true), pending, key }]
Item {
    id: control
    property var options: []
    property var selectedValue: undefined
    property var changeAction: null
    property bool expand: false
    property bool compact: false

    readonly property int selectedIndex: Design.selectedSegment(options.map(option => option.value), selectedValue)
    readonly property bool interactive: typeof changeAction === "function"

    implicitHeight: compact ? 28 : 32
    implicitWidth: row.implicitWidth + 2
    opacity: interactive ? 1 : 0.55

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: Theme.colors.border
    }
    Row {
        id: row
        x: 1
        y: 1
        height: control.height - 2
        Repeater {
            model: control.options
            Row {
                required property var modelData
                required property int index
                height: row.height
                Rectangle {
                    objectName: "segment-divider-" + index
                    visible: index > 0
                    width: 1
                    height: parent.height
                    color: control.selectedIndex >= 0 && (control.selectedIndex === index || control.selectedIndex === index - 1)
                           ? Theme.colors.accent : Theme.colors.border
                }
                Item {
                    id: option
                    objectName: modelData.key || ("segment-" + index)
                    readonly property bool available: modelData.available !== false
                    readonly property bool pending: !!modelData.pending
                    readonly property bool optionEnabled: control.interactive && available && !pending
                    readonly property bool isSelected: control.selectedIndex === index
                    readonly property string iconName: modelData.icon || ""
                    readonly property color foreground: !available || pending ? Theme.colors.textFaint
                                                      : isSelected ? Theme.colors.accent : Theme.colors.textMuted
                    readonly property real padding: control.compact ? 8 : 12
                    readonly property real glyphRoom: glyph.visible ? glyph.width + 6 : 0
                    height: parent.height
                    width: control.expand
                           ? (control.width - 2 - (control.options.length - 1)) / control.options.length
                           : glyphRoom + label.implicitWidth + 2 * padding
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.selected: isSelected
                    Rectangle {
                        anchors.fill: parent
                        color: mouse.containsMouse && option.optionEnabled ? Theme.colors.hover : "transparent"
                    }
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        KIcon {
                            id: glyph
                            objectName: "segment-icon"
                            visible: option.iconName.length > 0
                            anchors.verticalCenter: parent.verticalCenter
                            name: option.iconName
                            size: control.compact ? 14 : 16
                            color: option.foreground
                        }
                        StyledText {
                            id: label
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, option.width - 2 * option.padding - option.glyphRoom)
                            text: modelData.label
                            textStyle: control.compact ? "caption" : "smallStrong"
                            color: option.foreground
                            font.strikeout: !option.available
                            elide: Text.ElideRight
                        }
                    }
                    // The selected option's 1-px accent ring, rounded only on the
                    // control's outer ends: a rounded ring that runs on past the
                    // inner sides, clipped there (the accent divider draws that side).
                    Item {
                        objectName: "segment-ring"
                        visible: option.isSelected
                        readonly property bool first: index === 0
                        readonly property bool last: index === control.options.length - 1
                        x: -1
                        y: -1
                        width: parent.width + 2
                        height: parent.height + 2
                        clip: true
                        Rectangle {
                            x: parent.first ? 0 : -10
                            width: parent.width + (parent.first ? 0 : 10) + (parent.last ? 0 : 10)
                            height: parent.height
                            color: "transparent"
                            border.width: 1
                            border.color: Theme.colors.accent
                            radius: parent.first || parent.last ? 8 : 0
                        }
                    }
                    MouseArea {
                        id: mouse
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: option.optionEnabled
                        onClicked: control.changeAction(modelData.value)
                    }
                }
            }
        }
    }
}
