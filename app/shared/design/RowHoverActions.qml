import QtQuick
import Kavru.Design

// The hover strip of a row: at most two glyphs, then always More. Each glyph
// is {icon, label, key, destructive, action}; pressing one runs its action
// with the pressed button (popovers anchor to it). Left out of keyboard
// focus: the keyboard reaches the verbs through the full menu.
Rectangle {
    id: strip
    objectName: "row-hover-actions"
    property var glyphs: []
    property int duration: 80
    // The strip's shadow: a palette shadow list ({color, dx, dy, blur,
    // spread}); none by default. The message hover bar gives it shadowLow.
    property var shadow: []
    signal more(Item button)
    // The buttons are made when the strip is first shown and kept after:
    // most rows of a long list are never hovered.
    property bool built: false

    implicitWidth: buttons.implicitWidth + 8
    implicitHeight: 28
    width: implicitWidth
    height: implicitHeight
    radius: 8
    color: Theme.colors.surfaceRaised
    border.width: 1
    border.color: Theme.colors.border

    // Fades in when first shown.
    opacity: 0
    Component.onCompleted: {
        built = visible
        fadeIn.start()
    }
    onVisibleChanged: if (visible) { built = true; fadeIn.restart() }
    NumberAnimation {
        id: fadeIn
        target: strip
        property: "opacity"
        from: 0
        to: 1
        duration: Theme.reducedMotion ? 0 : strip.duration
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1]
    }

    // Each shadow as a rounded ground below the strip, grown by its spread
    // and half its blur and moved by its offset (in the dark palette a
    // one-pixel outline ring). Plain rectangles, so it looks the same on the
    // software renderer.
    Repeater {
        model: strip.shadow
        Rectangle {
            required property var modelData
            readonly property real grow: modelData.spread + modelData.blur / 2
            objectName: "row-hover-shadow"
            z: -1
            x: modelData.dx - grow
            y: modelData.dy - grow
            width: strip.width + 2 * grow
            height: strip.height + 2 * grow
            radius: strip.radius + grow
            color: modelData.color
            Accessible.ignored: true
        }
    }

    Loader {
        id: buttons
        anchors.centerIn: parent
        active: strip.built
        sourceComponent: Row {
            Repeater {
                model: strip.glyphs.slice(0, 2)
                KButton {
                    id: glyph
                    kind: "icon"
                    iconName: modelData.icon || ""
                    iconSize: 16
                    hoverLabel: modelData.label || ""
                    objectName: modelData.key || ""
                    focusPolicy: Qt.NoFocus
                    minHeight: 24
                    implicitWidth: 24
                    implicitHeight: 24
                    leftPadding: 4
                    rightPadding: 4
                    topPadding: 4
                    bottomPadding: 4
                    foreground: modelData.destructive ? Theme.colors.danger : Theme.colors.textMuted
                    onClicked: modelData.action(glyph)
                }
            }
            KButton {
                id: overflow
                objectName: "row-hover-overflow"
                kind: "icon"
                iconName: "more_horiz"
                iconSize: 16
                hoverLabel: DesignTexts.hoverMore
                focusPolicy: Qt.NoFocus
                minHeight: 24
                implicitWidth: 24
                implicitHeight: 24
                leftPadding: 4
                rightPadding: 4
                topPadding: 4
                bottomPadding: 4
                onClicked: strip.more(overflow)
            }
        }
    }
}
