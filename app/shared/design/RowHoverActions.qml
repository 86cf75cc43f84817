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
    signal more(Item button)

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
    Component.onCompleted: fadeIn.start()
    onVisibleChanged: if (visible) fadeIn.restart()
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

    Row {
        id: buttons
        anchors.centerIn: parent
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
