import QtQuick
import Kavru.Design
import Kavru.Settings

// A voice shortcut with its Change (or, while recording, Cancel) button and
// optional trailing views. Element keys: stem + "_shortcut", "_change",
// "_cancel".
Item {
    id: field
    property string stem: ""
    property string label: ""
    property string prompt: ""
    property bool recording: false
    property bool mouse: false
    property string name: ""
    property var changeAction: null
    property var cancelAction: null
    default property alias trailing: trailingRow.data

    implicitHeight: Math.max(40, box.implicitHeight)

    Rectangle {
        id: box
        objectName: field.stem + "_shortcut"
        width: field.width - buttons.width - 8
        implicitHeight: Math.max(40, shown.implicitHeight + 16)
        height: parent.height
        radius: 8
        color: "transparent"
        border.width: field.recording ? 2 : 1
        border.color: field.recording ? Theme.colors.accent : Theme.colors.border
        Accessible.role: Accessible.StaticText
        Accessible.name: field.label
        Accessible.description: shown.text
        KIcon {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: field.mouse ? "mouse" : "keyboard"
            size: 18
            color: Theme.colors.textMuted
        }
        StyledText {
            id: shown
            objectName: field.stem + "_shortcut_text"
            x: 40
            width: parent.width - x - 12
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            text: field.recording ? field.prompt : field.name
            textStyle: field.recording ? "caption" : "bodyDense"
            color: field.recording ? Theme.colors.textMuted : Theme.colors.text
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        KButton {
            objectName: field.stem + (field.recording ? "_cancel" : "_change")
            kind: "outlined"
            minHeight: 36
            text: field.recording ? VoiceVideoTexts.cancel : VoiceVideoTexts.change
            onClicked: {
                const act = field.recording ? field.cancelAction : field.changeAction
                if (typeof act === "function")
                    act()
            }
        }
        Row {
            id: trailingRow
            visible: !field.recording
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
