import QtQuick
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Calls

// A remote share's sound: a mute button and a slider from 0 to 200 %.
Row {
    id: control
    required property ShareSoundVolumeFacade facade
    property bool largeTargets: false
    property color iconColor: Theme.colors.textMuted
    spacing: 4

    KButton {
        objectName: "share-sound-mute"
        anchors.verticalCenter: parent.verticalCenter
        kind: "icon"
        iconName: control.facade.muted ? "volume_off" : "volume_up"
        iconSize: 16
        foreground: control.iconColor
        minHeight: control.largeTargets ? 44 : 24
        implicitWidth: control.largeTargets ? 44 : 24
        hoverLabel: control.facade.muted ? CallsTexts.unmuteShareSound : CallsTexts.muteShareSound
        Accessible.name: hoverLabel
        onClicked: control.facade.toggleMute()
    }

    T.Slider {
        id: slider
        objectName: "share-sound-volume"
        readonly property string valueLabel: control.facade.volumeLabel
        anchors.verticalCenter: parent.verticalCenter
        width: 104
        height: control.largeTargets ? 44 : 28
        from: 0
        to: control.facade.maxVolume
        stepSize: control.facade.step
        snapMode: T.Slider.SnapAlways
        value: control.facade.volume
        Accessible.name: valueLabel
        onMoved: control.facade.setVolume(value)

        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Theme.colors.border
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: control.facade.muted ? Theme.colors.textFaint : Theme.colors.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 12
            height: 12
            radius: 6
            color: control.facade.muted ? Theme.colors.textFaint : Theme.colors.accent
        }
        ToolTipLabel {
            text: slider.valueLabel
            shown: slider.pressed || slider.hovered
            restFor: 0
        }
    }
}
