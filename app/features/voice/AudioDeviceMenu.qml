import QtQuick
import Kavru.Design
import Kavru.Voice

// The audio device menu's body: the inputs, the live level, the
// noise-suppression level, the outputs and the settings row. A row closes
// the menu with its key; the lists are the ones read when it opened.
Flickable {
    id: menu
    property AudioDeviceChevronHolder holder: null
    objectName: "audio-devices-menu"
    implicitHeight: Math.min(content.implicitHeight, 520)
    contentHeight: content.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: content
        width: menu.width
        topPadding: 4
        bottomPadding: 4
        Repeater {
            model: menu.holder ? menu.holder.rows : []
            delegate: Loader {
                required property var modelData
                width: content.width
                sourceComponent: modelData.levels ? levelRows : modelData.heading ? heading : row
                Component {
                    id: heading
                    PopoverHeading { text: modelData.label; Accessible.role: Accessible.ColumnHeader }
                }
                Component {
                    id: row
                    PopoverRow {
                        objectName: modelData.key
                        label: modelData.label
                        spokenLabel: modelData.spoken
                        selected: modelData.ticked
                        autofocus: modelData.focused
                        action: function() { Surfaces.closePopover(menu, modelData.key) }
                    }
                }
            }
        }
        KDivider { width: parent.width }
        PopoverRow {
            objectName: "audio-devices-settings"
            label: VoiceTexts.devicesSettings
            icon: "settings"
            action: function() { Surfaces.closePopover(menu, "audio-devices-settings") }
        }
    }

    Component {
        id: levelRows
        Column {
            width: content.width
            leftPadding: 36
            rightPadding: 12
            topPadding: 8
            bottomPadding: 8
            spacing: 12
            Item {
                objectName: "audio-devices-mic-level-row"
                width: parent.width - 48
                height: 8
                MicLevelLine {
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    feed: menu.holder ? menu.holder.levels : null
                }
            }
            NoiseSuppressionLevelControl {
                objectName: "audio-devices-noise-suppression-row"
                width: parent.width - 48
                control: menu.holder ? menu.holder.noise : null
                keyPrefix: "audio-devices-noise-suppression"
                compact: true
            }
        }
    }
}
