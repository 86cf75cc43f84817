import QtQuick
import QtQuick.Layouts
import Kavru.Design
import Kavru.Voice

// The user's voice session as a bar: a full-width strip ("strip") or a
// card at the foot of a server's channel column ("column"). The whole bar
// opens the room, or rejoins after the connection was lost. It holds no
// state: the screen gives every value and each control only calls it.
Item {
    id: bar
    required property VoiceBarScreen screen
    property string placement: "strip"
    // The strip adds the window's bottom inset when it is the last thing
    // on the page.
    property bool padsBottom: false
    property real bottomInset: 0
    // Shown only for this server's session when set.
    property string serverId: ""
    readonly property bool column: placement === "column"
    readonly property color ground: screen.alarming || screen.sharing ? Theme.colors.warningSoft : Theme.colors.accentSoft
    readonly property color glyphColor: screen.alarming || screen.sharing ? Theme.colors.warningText : Theme.colors.success

    objectName: "voice-bar"
    visible: screen.shown
    implicitHeight: visible && placed.item ? placed.item.implicitHeight : 0
    height: implicitHeight

    Binding { target: bar.screen; property: "language"; value: Theme.language }
    Binding { target: bar.screen; property: "serverId"; value: bar.serverId }

    component Lines: Column {
        spacing: 0
        Row {
            width: parent.width
            spacing: 6
            StyledText {
                id: nameLine
                objectName: "voice-bar-name"
                width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 6 : 0))
                text: bar.screen.name
                textStyle: "labelStrong"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            LiveBadge {
                id: badge
                objectName: "voice-bar-live"
                visible: bar.screen.live
                anchors.verticalCenter: nameLine.verticalCenter
            }
        }
        StyledText {
            objectName: "voice-bar-detail"
            width: parent.width
            text: bar.screen.detail
            textStyle: "caption"
            color: bar.screen.detailWarning ? Theme.colors.warningText : Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    component Control: Item {
        id: control
        required property var modelData
        property bool dense: false
        property bool expanded: false
        readonly property real chevronRoom: chevron.active ? 22 : 0
        implicitWidth: (expanded ? (dense ? 36 : 40) : captioned.implicitWidth) + chevronRoom
        implicitHeight: Math.max(captioned.implicitHeight, chevron.active ? chevron.height : 0)
        // A press on a disabled control stays here, away from the door.
        MouseArea { anchors.fill: parent }
        CaptionedMute {
            id: captioned
            pushToTalk: bar.screen.pushToTalk.on
            anchors.bottom: parent.bottom
            beside: !bar.column
            stretch: control.expanded
            active: control.modelData.pushToTalkCaption
            width: control.expanded ? control.width - control.chevronRoom : implicitWidth
            height: implicitHeight
            FurnitureButton {
                objectName: control.modelData.key
                dense: control.dense
                width: control.expanded ? captioned.width : implicitWidth
                // The glyph centred however wide the share.
                leftPadding: Math.max(0, (width - iconSize) / 2)
                rightPadding: 0
                iconName: control.modelData.icon
                label: control.modelData.label
                tone: control.modelData.tone
                iconScale: control.modelData.iconScale
                pressAction: control.modelData.enabled ? function() { bar.screen.press(control.modelData.key) } : null
            }
        }
        // The audio devices' chevron follows the microphone while in the
        // channel.
        Loader {
            id: chevron
            active: control.modelData.deviceChevron
            x: captioned.width + 2
            anchors.bottom: parent.bottom
            width: 20
            height: control.dense ? 36 : 40
            sourceComponent: AudioDeviceChevron { height: chevron.height; holder: bar.screen.chevron }
        }
    }

    Loader {
        id: placed
        width: parent.width
        sourceComponent: bar.column ? columnForm : stripForm
    }

    Component {
        id: stripForm
    FurnitureStrip {
        id: strip
        width: placed.width
        implicitHeight: Math.max(56, stripRow.implicitHeight + 16) + (bar.padsBottom ? bar.bottomInset : 0)
        ground: bar.ground
        tapKey: "voice-bar-door"
        tapAction: bar.screen.doorActive ? function() { bar.screen.pressDoor() } : null
        tapHint: bar.screen.doorHint
        RowLayout {
            id: stripRow
            width: strip.width - 20
            height: 56
            spacing: 8
            FurnitureGlyph {
                objectName: "voice-bar-glyph"
                side: 32
                icon: bar.screen.glyph
                glyphColor: bar.glyphColor
                Layout.rightMargin: 4
            }
            Lines { Layout.fillWidth: true }
            Repeater {
                model: bar.screen.controls
                delegate: Control {}
            }
            FurnitureButton {
                objectName: "voice-bar-leave"
                iconName: bar.screen.leaveIcon
                tone: bar.screen.leaveTone
                label: bar.screen.leaveLabel
                pressAction: function() { bar.screen.leave() }
            }
        }
    }

    }

    Component {
        id: columnForm
    Item {
        id: columnArea
        width: placed.width
        implicitHeight: card.height + 16
        Rectangle { width: parent.width; height: 1; color: Theme.colors.border }
        Rectangle {
            id: card
            x: 8
            y: 8
            width: parent.width - 16
            height: cardColumn.implicitHeight + 16
            radius: 12
            color: bar.ground
            FurnitureDoor {
                objectName: "voice-bar-door"
                anchors.fill: parent
                radius: 12
                tapAction: bar.screen.doorActive ? function() { bar.screen.pressDoor() } : null
                hint: bar.screen.doorHint
            }
            ColumnLayout {
                id: cardColumn
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    FurnitureGlyph {
                        objectName: "voice-bar-glyph"
                        side: 28
                        icon: bar.screen.glyph
                        glyphColor: bar.glyphColor
                    }
                    Lines { Layout.fillWidth: true }
                    FurnitureButton {
                        objectName: "voice-bar-leave"
                        dense: true
                        iconName: bar.screen.leaveIcon
                        tone: bar.screen.leaveTone
                        label: bar.screen.leaveLabel
                        pressAction: function() { bar.screen.leave() }
                    }
                }
                // Every control takes an equal share of the row, bottoms
                // aligned.
                Item {
                    id: controlRow
                    objectName: "voice-bar-controls"
                    readonly property int count: bar.screen.controls.length
                    readonly property real share: count > 0 ? (width - 8 * (count - 1)) / count : 0
                    visible: count > 0
                    Layout.fillWidth: true
                    implicitHeight: {
                        let tallest = 0
                        for (let i = 0; i < rowControls.count; ++i) {
                            const item = rowControls.itemAt(i)
                            if (item)
                                tallest = Math.max(tallest, item.implicitHeight)
                        }
                        return tallest
                    }
                    Repeater {
                        id: rowControls
                        model: bar.screen.controls
                        delegate: Control {
                            required property int index
                            dense: true
                            expanded: true
                            x: index * (controlRow.share + 8)
                            y: controlRow.height - height
                            width: controlRow.share
                            height: implicitHeight
                        }
                    }
                }
            }
        }
    }
    }
}
