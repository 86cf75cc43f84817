import QtQuick
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Composer

// The round send button of the composer: accent while the field can be sent,
// faint otherwise (and then presses do nothing). Outside the focus order.
T.AbstractButton {
    id: button
    property bool active: false
    objectName: "composer-send"
    implicitWidth: 36
    implicitHeight: 36
    width: 36
    height: 36
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: ComposerTexts.sendMessage

    background: Rectangle {
        radius: 18
        color: button.active
               ? (button.hovered || button.pressed ? Theme.colors.accentHover : Theme.colors.accent)
               : (button.hovered || button.pressed ? Theme.colors.surfaceRaised : "transparent")
        Behavior on color { enabled: !Theme.reducedMotion; ColorAnimation { duration: 120 } }
    }
    contentItem: Item {
        KIcon {
            objectName: "composer-send-icon"
            name: "send"
            size: 18
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: 2
            color: button.active ? Theme.colors.onAccent : Theme.colors.textFaint
            Behavior on color { enabled: !Theme.reducedMotion; ColorAnimation { duration: 120 } }
        }
    }

    ToolTipLabel {
        text: ComposerTexts.sendMessage
        shown: button.hovered && Design.hoverLabelsAvailable(button)
    }
}
