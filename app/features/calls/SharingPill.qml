import QtQuick
import Kavru.Design
import Kavru.Calls

// Over the call controls while the own screen is shared: LIVE, what is
// shared, Settings (the share box) and Stop.
Rectangle {
    id: pill
    objectName: "call-sharing-pill"
    property string line: ""
    property var settingsAction: null
    property var stopAction: null
    implicitWidth: row.implicitWidth + 24
    implicitHeight: Math.max(40, row.implicitHeight + 8)
    radius: 24
    color: Qt.rgba(0, 0, 0, 0.6)

    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, pill.width - 24)
        spacing: 8
        LiveBadge { anchors.verticalCenter: parent.verticalCenter }
        StyledText {
            objectName: "call-sharing-line"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, pill.width - 24 - x - settings.implicitWidth - stop.implicitWidth - 16))
            text: pill.line
            color: "white"
            textStyle: "body"
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        KButton {
            id: settings
            objectName: "call-sharing-settings"
            anchors.verticalCenter: parent.verticalCenter
            kind: "text"
            foreground: "white"
            text: CallsTexts.settings
            onClicked: if (typeof pill.settingsAction === "function") pill.settingsAction()
        }
        KButton {
            id: stop
            objectName: "call-sharing-stop"
            anchors.verticalCenter: parent.verticalCenter
            kind: "text"
            foreground: Theme.colors.danger
            text: CallsTexts.stop
            onClicked: if (typeof pill.stopAction === "function") pill.stopAction()
        }
    }
}
