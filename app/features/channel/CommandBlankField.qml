import QtQuick
import Kavru.Design
import Kavru.Channel

// One blank of the command form: its label line, then a text box (typed
// blanks, limited by kind) or a picker box showing the pick or the hint,
// with a chevron, or a clear button for an optional pick.
Column {
    id: blankField
    property var owner: null
    property var blank: ({})
    property bool wide: true
    readonly property string fieldKey: blank.key || ""
    readonly property Item field: loader.item
    spacing: 4

    StyledText {
        width: parent.width
        text: blankField.blank.labelLine || ""
        textStyle: "small"
        color: Theme.colors.textMuted
        elide: Text.ElideRight
    }

    Loader {
        id: loader
        width: parent.width
        sourceComponent: blankField.blank.typed ? typedBox : pickerBox
    }

    Component {
        id: typedBox
        KTextField {
            objectName: blankField.fieldKey
            placeholderText: blankField.blank.hint || ""
            error: blankField.blank.invalid === true
            font.pixelSize: blankField.wide ? 14 : 15
            implicitHeight: blankField.wide ? 38 : 44
            padding: blankField.wide ? 9 : 12
            inputMethodHints: blankField.blank.kind === "number" ? Qt.ImhFormattedNumbersOnly
                            : blankField.blank.kind === "whole_number" ? Qt.ImhDigitsOnly : Qt.ImhNone
            Component.onCompleted: text = blankField.blank.text || ""
            onTextEdited: {
                const kept = blankField.owner.facade.typed(blankField.blank.name, text)
                if (kept !== text) {
                    const caret = Math.max(0, cursorPosition - (text.length - kept.length))
                    text = kept
                    cursorPosition = caret
                }
            }
            Keys.onPressed: (event) => blankField.owner.handleKey(event, blankField.fieldKey, this)
            onActiveFocusChanged: if (activeFocus) blankField.owner.showBlank(blankField)
        }
    }

    Component {
        id: pickerBox
        Rectangle {
            id: box
            objectName: blankField.fieldKey
            readonly property bool inputMethodComposing: false
            implicitHeight: blankField.wide ? 38 : 44
            radius: 8
            color: Theme.colors.canvas
            border.width: box.activeFocus ? 2 : 1
            border.color: blankField.blank.invalid ? Theme.colors.danger
                        : box.activeFocus ? Theme.colors.accent : Theme.colors.border
            activeFocusOnTab: true
            Keys.onPressed: (event) => blankField.owner.handleKey(event, blankField.fieldKey, null)
            onActiveFocusChanged: if (activeFocus) blankField.owner.showBlank(blankField)
            StyledText {
                objectName: "command-blank-shown"
                x: 12
                width: parent.width - x - end.width - 16
                anchors.verticalCenter: parent.verticalCenter
                text: (blankField.blank.picked || "") !== "" ? blankField.blank.picked : (blankField.blank.hint || "")
                color: (blankField.blank.picked || "") !== "" ? Theme.colors.text : Theme.colors.textMuted
                textStyle: blankField.wide ? "bodyDense" : "body"
                elide: Text.ElideRight
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    box.forceActiveFocus()
                    blankField.owner.facade.openPicker(blankField.blank.name)
                }
            }
            Item {
                id: end
                width: 28
                height: 28
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                KIcon {
                    visible: !blankField.blank.clearable
                    anchors.centerIn: parent
                    name: "expand_more"
                    size: 18
                    color: Theme.colors.textMuted
                }
                KButton {
                    objectName: "command-blank-clear"
                    visible: blankField.blank.clearable === true
                    anchors.centerIn: parent
                    kind: "icon"
                    iconName: "close"
                    iconSize: 16
                    hoverLabel: CommandTexts.clear
                    Accessible.name: CommandTexts.clear
                    onClicked: blankField.owner.facade.clearPick(blankField.blank.name)
                }
            }
        }
    }
}
