import QtQuick
import Kavru.Design
import Kavru.Calls

// The strip docked under the other screens while a call connects or runs:
// a tap goes back to the call; mute and hang up act at once.
Item {
    id: strip
    objectName: "call-strip"
    required property CallStripFacade facade
    // The lowest piece of the bottom furniture also takes the bottom inset.
    property bool atBottomEdge: true
    property real bottomInset: 0
    visible: facade.shown
    implicitHeight: visible ? band.implicitHeight + (atBottomEdge ? bottomInset : 0) : 0
    height: implicitHeight

    FurnitureStrip {
        id: band
        width: parent.width
        height: parent.height
        ground: Design.withAlpha(Theme.colors.accent, 0.12)
        tapKey: "call-strip-open"
        tapHint: CallsTexts.returnsToCall
        tapAction: function () { strip.facade.open() }

        FurnitureGlyph {
            icon: "call"
            glyphColor: Theme.colors.success
            side: 32
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            width: band.width - 32 - 40 - 40 - 20 - 8 * 3 - 4
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 4
            StyledText {
                objectName: "call-strip-name"
                width: parent.width - 4
                text: strip.facade.peerName
                textStyle: "labelStrong"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            StyledText {
                objectName: "call-strip-detail"
                width: parent.width - 4
                text: strip.facade.detail
                textStyle: "small"
                color: Theme.colors.textMuted
            }
        }
        FurnitureButton {
            objectName: "call-strip-mute"
            anchors.verticalCenter: parent.verticalCenter
            iconName: strip.facade.muted ? "mic_off" : "mic"
            label: strip.facade.muteLabel
            tone: strip.facade.muted ? "on" : "plain"
            pressAction: function () { strip.facade.toggleMute() }
        }
        FurnitureButton {
            objectName: "call-strip-hangup"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "call_end"
            label: CallsTexts.hangUp
            tone: "danger"
            pressAction: function () { strip.facade.hangUp() }
        }
    }
}
