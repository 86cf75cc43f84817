import QtQuick
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Emoji

// The chips under a message: one pill per tally (pressing toggles, a long
// press lists the reactors), then the add chip while a new emoji fits.
// Where tallies carry counts only, the pointer entering the chips reads
// who reacted, for the hover labels.
Item {
    id: chips
    objectName: "reaction-chips"

    property ReactionChoiceHandle choice: null
    // id → the name to show
    property var nameOf: null
    // Optional: what the add chip does, given the chip to open the picker
    // at (a surface that follows its message's present choice while the
    // picker is open); without it the picker toggles on `choice`.
    property var addAction: null

    implicitWidth: flow.implicitWidth
    implicitHeight: flow.implicitHeight

    ReactionChipsModel {
        id: chipsModel
        choice: chips.choice
        nameOf: chips.nameOf
        language: Theme.language
        onReactorsReady: (tallies) => {
            if (chips.visible && chips.choice)
                Emoji.showReactors(chips, chips.nameOf, chips.choice.selfUserId, tallies)
        }
    }

    HoverHandler {
        enabled: chipsModel.watchesPointer
        onHoveredChanged: chipsModel.setHovered(hovered)
    }

    Flow {
        id: flow
        width: chips.width > 0 ? chips.width : implicitWidth
        spacing: 4

        Repeater {
            model: chipsModel.chips
            T.AbstractButton {
                id: chip
                required property var modelData
                property bool longPressed: false
                objectName: "reaction-" + modelData.emoji
                implicitHeight: Math.max(26, content.implicitHeight + 4)
                implicitWidth: content.implicitWidth + 16
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.Button
                Accessible.name: modelData.summary
                Accessible.checkable: true
                Accessible.checked: modelData.mine
                Accessible.selected: modelData.mine

                // Where the press began: a pointer dragged more than 18 px
                // from it is no long press, as on rows and messages.
                property point pressedAt
                onPressed: { longPressed = false; pressedAt = Qt.point(pressX, pressY); holdTimer.stop(); holdTimer.start() }
                onPressXChanged: dragged()
                onPressYChanged: dragged()
                function dragged() {
                    if (holdTimer.running && Math.hypot(pressX - pressedAt.x, pressY - pressedAt.y) > 18)
                        holdTimer.stop()
                }
                onReleased: holdTimer.stop()
                onCanceled: holdTimer.stop()
                onClicked: if (!longPressed) chipsModel.toggle(modelData.emoji)

                DesignTimer {
                    id: holdTimer
                    interval: Design.longPressMs()
                    onTriggered: {
                        chip.longPressed = true
                        chipsModel.requestReactors()
                    }
                }

                background: Rectangle {
                    radius: 999
                    color: chip.modelData.mine ? Theme.colors.accentSoft : Theme.colors.surfaceRaised
                    border.width: 1
                    border.color: chip.modelData.mine ? Theme.colors.accent : Theme.colors.border
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: Theme.colors.hover
                        visible: chip.hovered
                    }
                }
                contentItem: Item {
                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 4
                        EmojiText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.emoji
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            lineHeight: 1.2
                            maximumLineCount: 1
                            Accessible.ignored: true
                        }
                        StyledText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.count
                            textStyle: "caption"
                            color: chip.modelData.mine ? Theme.colors.accentText : Theme.colors.textMuted
                            Accessible.ignored: true
                        }
                    }
                }
                ToolTipLabel {
                    text: chip.modelData.names
                    shown: chip.hovered && Design.hoverLabelsAvailable(chip)
                }
            }
        }

        T.AbstractButton {
            id: addChip
            objectName: "reaction-add"
            visible: chipsModel.showAdd
            implicitHeight: 26
            implicitWidth: 16 + 16
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            Accessible.role: Accessible.Button
            Accessible.name: EmojiTexts.addReaction
            onClicked: {
                if (typeof chips.addAction === "function")
                    chips.addAction(addChip)
                else
                    Emoji.pickFromPicker(addChip, chips.choice)
            }
            background: Rectangle {
                radius: 999
                color: Theme.colors.surfaceRaised
                border.width: 1
                border.color: Theme.colors.border
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.colors.hover
                    visible: addChip.hovered
                }
            }
            contentItem: Item {
                KIcon {
                    anchors.centerIn: parent
                    name: "add_reaction"
                    size: 16
                    color: Theme.colors.textMuted
                }
            }
            ToolTipLabel {
                text: EmojiTexts.addReaction
                shown: addChip.hovered && Design.hoverLabelsAvailable(addChip)
            }
        }
    }
}
