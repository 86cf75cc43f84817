import QtQuick
import Kavru.Design
import Kavru.Settings

// Who takes an owned server over: its members, in the service's order.
// A tap closes the picker with that member.
FocusScope {
    id: picker
    objectName: "delete-account-picker"
    property var host: null
    property string heading: ""
    property var candidates: []
    implicitHeight: column.height + 48
    width: parent ? parent.width : 420
    focus: true

    Column {
        id: column
        x: 24
        y: 24
        width: picker.width - 48
        spacing: 4
        StyledText {
            width: parent.width
            textStyle: "dialogTitle"
            wrapMode: Text.Wrap
            text: picker.heading
        }
        StyledText {
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: SettingsTexts.deletionChooseOwner
        }
        Item { width: 1; height: 8 }
        Repeater {
            model: picker.candidates
            Rectangle {
                id: row
                required property var modelData
                objectName: "delete-account-candidate-" + modelData.userId
                width: column.width
                height: Math.max(44, identity.height + 12)
                radius: 8
                color: tap.containsMouse ? Theme.colors.hover : "transparent"
                UserAvatar {
                    id: avatar
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    userId: row.modelData.userId
                    name: row.modelData.name
                    size: 28
                }
                UserIdentity {
                    id: identity
                    x: avatar.x + avatar.width + 12
                    width: row.width - x - 8
                    anchors.verticalCenter: parent.verticalCenter
                    userId: row.modelData.userId
                    username: row.modelData.username
                    displayName: row.modelData.displayName
                }
                MouseArea {
                    id: tap
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (picker.host) picker.host.finish(row.modelData)
                }
            }
        }
    }
}
