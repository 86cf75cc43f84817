import QtQuick
import Kavru.Design

// A bot's status: a dot (connected, not connected) or the power mark
// (switched off) beside its label.
Row {
    id: label
    property string status: "notConnected"
    property string text: ""
    // The list's rows keep the label within 128; the bot page gives more.
    property real maxWidth: 128
    readonly property color tone: status === "connected" ? Theme.colors.success
                                  : status === "off" ? Theme.colors.danger : Theme.colors.textMuted
    spacing: 6

    Rectangle {
        visible: label.status !== "off"
        width: 6
        height: 6
        radius: 3
        anchors.verticalCenter: parent.verticalCenter
        color: label.status === "connected" ? Theme.colors.success : Theme.colors.textFaint
    }
    KIcon {
        visible: label.status === "off"
        name: "power_settings_new"
        size: 14
        color: Theme.colors.danger
        anchors.verticalCenter: parent.verticalCenter
    }
    StyledText {
        textStyle: "small"
        color: label.tone
        elide: Text.ElideRight
        // The whole label stays within maxWidth: a 6–14 mark and the spacing.
        width: Math.min(implicitWidth, label.maxWidth - 20)
        text: label.text
    }
}
