import QtQuick
import Kavru.Design
import Kavru.Groups

// One group: the heading with the admin's actions, then the group row, the
// members with their roles, "Add member" (admins) and "Leave group".
FocusScope {
    id: body
    objectName: "group-info"
    required property GroupInfoFacade facade
    property Component leading: null
    property bool inPane: false

    Connections {
        target: body.facade
        function onToast(text, failure) { Surfaces.showToast(body, text, failure) }
    }

    FaceSource {
        id: picture
        kind: "group"
        ownerId: body.facade.conversationId
    }
    readonly property bool hasPicture: picture.hasPicture

    function pictureVerbs() {
        const verbs = [{
            label: hasPicture ? GroupsTexts.replacePicture : GroupsTexts.setPicture,
            icon: "image", key: "group-picture-set",
            action: function() { body.facade.setPicture() }
        }]
        if (hasPicture)
            verbs.push({ label: GroupsTexts.removePicture, icon: "delete", key: "group-picture-remove",
                         destructive: true, action: function() { body.facade.removePicture() } })
        return verbs
    }
    function rename() {
        Surfaces.showNameForm(body, GroupsTexts.groupName, body.facade.renameInitial, GroupsTexts.save,
                              { label: GroupsTexts.groupName }, function(name) {
            if (typeof name === "string" && name.length > 0 && body.facade)
                body.facade.rename(name)
        })
    }
    function addMember() {
        Groups.showFriendsPicker(body, body.facade, body.facade.memberIds, GroupsTexts.addMember, function(picked) {
            if (picked && picked.length > 0 && body.facade)
                body.facade.addPicked(picked)
        })
    }
    function confirmRemove(userId, shownName) {
        if (body.facade.busy)
            return
        Surfaces.showConfirm(body, body.facade.removeQuestion(shownName), GroupsTexts.removeMemberText,
                             GroupsTexts.remove, { destructive: true }, function(yes) {
            if (yes && body.facade)
                body.facade.removeMember(userId)
        })
    }
    function confirmLeave() {
        if (!body.facade.canLeave)
            return
        Surfaces.showConfirm(body, GroupsTexts.leaveTitle, GroupsTexts.leaveText, GroupsTexts.leave,
                             { destructive: true }, function(yes) {
            if (yes && body.facade)
                body.facade.leave()
        })
    }

    ContextPaneHeading {
        id: heading
        width: parent.width
        title: body.facade.title
        compact: body.inPane
        backButton: body.leading
        HeaderAction {
            objectName: "group-invite-link"
            visible: body.facade.isAdmin && !body.facade.loading && !body.facade.failed
            iconName: "link"
            label: GroupsTexts.inviteLink
            callback: function() { body.facade.copyInvite() }
        }
        HeaderAction {
            objectName: "group-rename"
            visible: body.facade.isAdmin && !body.facade.loading && !body.facade.failed
            iconName: "edit"
            label: GroupsTexts.renameGroup
            callback: function() { body.rename() }
        }
        HeaderAction {
            id: overflow
            objectName: "group_picture_overflow"
            visible: body.facade.isAdmin && !body.facade.loading && !body.facade.failed
            iconName: "more_vert"
            label: GroupsTexts.pictureMenu
            callback: function() { Surfaces.showActionsMenu(overflow, body.pictureVerbs()) }
        }
    }

    KBusyIndicator {
        objectName: "group-info-loading"
        anchors.centerIn: parent
        visible: body.facade.loading
        running: visible
    }

    EmptyState {
        objectName: "group-info-failed"
        anchors.top: heading.bottom
        anchors.topMargin: 24
        width: parent.width
        compact: body.inPane
        visible: body.facade.failed
        title: GroupsTexts.loadFailedTitle
        body: body.facade.failureLine
        KButton {
            objectName: "group-info-retry"
            kind: "filled"
            text: GroupsTexts.tryAgain
            onClicked: body.facade.load()
        }
    }

    ListView {
        id: list
        objectName: "group-info-members"
        anchors.top: heading.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        visible: !body.facade.loading && !body.facade.failed
        boundsBehavior: Flickable.StopAtBounds
        model: body.facade.members
        header: Column {
            width: list.width
            Item {
                objectName: "group-info-group-row"
                width: parent.width
                height: 72
                IconAvatar {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    kind: "group"
                    ownerId: body.facade.conversationId
                    name: body.facade.title
                    size: 40
                }
                Column {
                    x: 72
                    width: parent.width - x - 16
                    anchors.verticalCenter: parent.verticalCenter
                    StyledText {
                        width: parent.width
                        elide: Text.ElideRight
                        weight: 600
                        text: body.facade.title
                    }
                    StyledText {
                        objectName: "group-info-count"
                        width: parent.width
                        textStyle: "small"
                        color: Theme.colors.textMuted
                        text: body.facade.countLine
                    }
                }
            }
            KDivider { width: parent.width }
        }
        delegate: DesignRow {
            id: memberRow
            required property string userId
            required property string username
            required property string displayName
            required property string roleLine
            required property bool self
            required property bool removable
            objectName: "group-member-" + userId
            width: list.width
            title: self ? body.facade.selfTitle(identity.shownName) : identity.shownName
            subtitle: (identity.handle.length > 0 ? identity.handle + " · " : "") + roleLine
            tapAction: function() { body.facade.openUserCard(memberRow.userId) }
            leading: Component {
                Item {
                    width: 40
                    height: 40
                    FriendPresence {
                        id: presence
                        userId: memberRow.self ? "" : memberRow.userId
                    }
                    UserAvatar {
                        size: 40
                        userId: memberRow.userId
                        name: identity.shownName
                        dot: memberRow.self ? "none" : presence.dot
                    }
                }
            }
            actions: removable ? [{
                label: GroupsTexts.removeMember, icon: "person_remove", key: "group-member-remove",
                destructive: true,
                action: function() { body.confirmRemove(memberRow.userId, identity.shownName) }
            }] : []
            UserIdentity {
                id: identity
                visible: false
                userId: memberRow.userId
                username: memberRow.username
                displayName: memberRow.displayName
            }
        }
        footer: Column {
            width: list.width
            topPadding: 16
            spacing: 8
            KButton {
                objectName: "group-add-member"
                x: 16
                width: parent.width - 32
                visible: body.facade.isAdmin
                kind: "outlined"
                iconName: "person_add"
                text: GroupsTexts.addMember
                onClicked: body.addMember()
            }
            KButton {
                objectName: "group-leave"
                x: 16
                width: parent.width - 32
                kind: "danger"
                text: GroupsTexts.leaveGroup
                enabled: !body.facade.busy
                onClicked: body.confirmLeave()
            }
        }
    }
}
