import QtQuick
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Voice

// The small upward chevron beside a microphone control: opens the audio
// device menu next to itself. One opening at a time: a press while the menu
// is being made or is open does nothing (its holder decides).
T.Button {
    id: chevron
    property color foreground: Theme.colors.text
    property color ground: Design.withAlpha(foreground, 0.07)
    // A stadium outline rather than 8-px corners.
    property bool pill: false
    // The chevron's holder, made with the bar it sits in.
    required property AudioDeviceChevronHolder holder
    // The menu on screen, if any.
    property var menu: null

    objectName: "audio-device-chevron"
    implicitWidth: 20
    implicitHeight: 36
    width: 20
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: VoiceTexts.audioDevices
    onClicked: holder.press()

    Binding { target: chevron.holder; property: "language"; value: Theme.language; when: chevron.holder !== null }
    Binding {
        target: chevron.holder
        property: "onScreen"
        value: chevron.visible && chevron.Window.window !== null
        when: chevron.holder !== null
    }

    Connections {
        target: chevron.holder
        function onMenuReady() {
            const holder = chevron.holder
            chevron.menu = Surfaces.showAnchoredPopover(chevron, menuBody, VoiceTexts.audioDevices, 280, {}, function(key) {
                if (holder)
                    holder.menuClosed(typeof key === "string" ? key : "")
            })
        }
    }
    Component {
        id: menuBody
        AudioDeviceMenu { holder: chevron.holder }
    }

    background: Rectangle {
        radius: chevron.pill ? width / 2 : 8
        color: chevron.down ? Design.withAlpha(chevron.foreground, 0.14)
             : chevron.hovered ? Design.withAlpha(chevron.foreground, 0.08) : chevron.ground
        Behavior on color { enabled: !Theme.reducedMotion; ColorAnimation { duration: 120 } }
    }
    contentItem: KIcon {
        name: "expand_less"
        size: 16
        color: chevron.foreground
    }
    ToolTipLabel {
        text: VoiceTexts.audioDevices
        shown: chevron.hovered
    }
}
