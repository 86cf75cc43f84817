import QtQuick
import Kavru.Design
import Kavru.Settings

// The signed-in user at the top of the settings list: avatar, shown name
// and "@" handle; a tap opens the own profile.
Rectangle {
    id: card
    objectName: "settings-profile-card"
    property string userId: ""
    property string userName: ""
    property var tapAction: null
    implicitHeight: 56 + 24
    radius: 12
    color: hover.hovered ? Theme.colors.surfaceRaised : Theme.colors.surface
    border.width: 1
    border.color: Theme.colors.border
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: SettingsTexts.profile
    Keys.onReturnPressed: if (typeof card.tapAction === "function") card.tapAction()
    Keys.onSpacePressed: if (typeof card.tapAction === "function") card.tapAction()

    HoverHandler { id: hover }
    TapHandler {
        onTapped: if (typeof card.tapAction === "function") card.tapAction()
    }

    UserAvatar {
        id: avatar
        objectName: "settings-profile-avatar"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        userId: card.userId
        name: identity.shownName
        size: 56
    }
    UserIdentity {
        id: identity
        x: avatar.x + avatar.width + 12
        width: card.width - x - 44
        anchors.verticalCenter: parent.verticalCenter
        userId: card.userId
        username: card.userName
        displayName: ""
    }
    StyledText {
        objectName: "settings-profile-fallback"
        visible: identity.shownName === ""
        x: identity.x
        anchors.verticalCenter: parent.verticalCenter
        text: SettingsTexts.profile
    }
    KIcon {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron_right"
        size: 22
    }
}
