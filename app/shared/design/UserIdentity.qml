import QtQuick
import Kavru.Design

// A name with its "@" handle line: the handle shows when the username is
// not empty and differs from the shown name (never for a deleted user).
Column {
    id: root
    property string userId: ""
    property string username: ""
    property string displayName: ""
    property string nameStyle: "body"
    readonly property string fallbackName: Design.fallbackUserName(displayName, userId, username)
    // The live name as shown: the directory's, else the fallback; "Deleted
    // account" while the user is deleted.
    readonly property string shownName: nameItem.text
    readonly property string handle: Design.identityHandle(username, nameItem.text, nameItem.deleted)

    UserName {
        id: nameItem
        objectName: "user-identity-name"
        width: root.width
        userId: root.userId
        fallbackName: root.fallbackName
        textStyle: root.nameStyle
    }
    StyledText {
        objectName: "user-identity-handle"
        visible: root.handle.length > 0
        width: root.width
        text: root.handle
        textStyle: "caption"
        color: Theme.colors.textMuted
        elide: Text.ElideRight
    }
}
