import QtQuick
import Kavru.Design

// A titled switch with a line under it; the row toggles it too.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    // The line in the small secondary style (a permission the user lacks).
    property bool faint: false
    signal toggled(bool on)
    implicitHeight: Math.max(56, texts.implicitHeight + 16)
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checked: checked

    Column {
        id: texts
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 32 - toggle.width - 12
        StyledText {
            width: parent.width
            wrapMode: Text.Wrap
            color: row.enabled ? Theme.colors.text : Theme.colors.textMuted
            text: row.title
        }
        StyledText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "small"
            color: row.faint ? Theme.colors.textFaint : Theme.colors.textMuted
            text: row.subtitle
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: row.enabled
        onClicked: row.toggled(!row.checked)
    }
    KSwitch {
        id: toggle
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        enabled: row.enabled
        Accessible.name: row.title
        onToggled: {
            const wanted = checked
            checked = Qt.binding(() => row.checked)
            row.toggled(wanted)
        }
    }
}
