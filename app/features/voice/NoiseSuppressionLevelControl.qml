import QtQuick
import Kavru.Design
import Kavru.Voice

// Off, Medium or High noise suppression, the chosen level's line and at
// most one status line. High is struck through when this device cannot run
// it and busy while it is being checked; the whole control is dimmed and
// inert when noise suppression cannot run at all.
Column {
    id: view
    property NoiseSuppressionControl control: null
    property string keyPrefix: "noise-suppression"
    property bool compact: false
    spacing: compact ? 6 : 8

    Binding { target: view.control; property: "language"; value: Theme.language; when: view.control !== null }

    StyledText {
        width: parent.width
        text: VoiceTexts.noiseTitle
        textStyle: view.compact ? "bodyDense" : "smallStrong"
    }
    SegmentedControl {
        objectName: view.keyPrefix
        width: parent.width
        expand: true
        compact: view.compact
        options: view.control ? view.control.options.map(o => Object.assign({ key: view.keyPrefix + "-" + o.value }, o)) : []
        selectedValue: view.control ? view.control.level : undefined
        changeAction: view.control && view.control.enabled ? function(value) { view.control.pick(value) } : null
    }
    StyledText {
        objectName: view.keyPrefix + "-level-line"
        width: parent.width
        text: view.control ? view.control.levelLine : ""
        textStyle: "caption"
        color: Theme.colors.textMuted
        wrapMode: Text.Wrap
    }
    Row {
        objectName: view.control && view.control.statusKind === "checking" ? view.keyPrefix + "-checking"
                                                                           : view.keyPrefix + "-status"
        visible: view.control !== null && view.control.statusKind.length > 0
        width: parent.width
        spacing: 6
        KIcon {
            visible: view.control !== null && view.control.statusKind === "warning"
            name: "error_outline"
            size: 16
            color: Theme.colors.warningText
        }
        KBusyIndicator {
            visible: view.control !== null && view.control.statusKind === "checking"
            size: 12
            lineWidth: 1.5
            anchors.verticalCenter: parent.verticalCenter
        }
        StyledText {
            objectName: view.keyPrefix + "-status-text"
            width: parent.width - 22
            text: view.control ? view.control.statusText : ""
            textStyle: "caption"
            color: Theme.colors.textMuted
            wrapMode: Text.Wrap
        }
    }
}
