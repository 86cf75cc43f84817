import QtQuick
import Kavru.Design
import Kavru.Account

// Another user's profile: the tinted strip with the picture and actions,
// the names, roles, "About me" and dates, a bot's commands, and the mutual
// servers and friends.
Column {
    id: body
    objectName: "user-profile-body"
    required property UserProfileFacade facade

    function openPicture(bytes) {
        const root = Surfaces.rootOf(body)
        const viewer = viewerComponent.createObject(root, { bytes: bytes, name: body.facade.name,
                                                            width: root.width, height: root.height })
        viewer.open()
    }
    function friendVerbs(friendId) {
        return [
            { label: ProfileTexts.viewProfile, icon: "account_circle", key: "mutual-friend-view-profile",
              action: () => body.facade.viewFriend(friendId) },
            { label: ProfileTexts.message, icon: "chat_bubble", key: "mutual-friend-message",
              action: () => body.facade.messageFriend(friendId) }
        ]
    }
    function moreVerbs(anchor) {
        const verbs = []
        if (body.facade.reportOffered)
            verbs.push({ label: ProfileTexts.report, icon: "flag", key: "user-profile-report",
                         action: function () { body.facade.report() } })
        const block = Blocking.rowAction(anchor, body.facade.label, body.facade.userId, body.facade.handle)
        if (block) verbs.push(block)
        if (verbs.length > 0) Surfaces.showRowActions(anchor, verbs, {})
    }

    Component {
        id: viewerComponent
        AvatarViewer {}
    }

    Item {
        id: head
        width: parent.width
        height: 154
        Rectangle {
            objectName: "profile-strip"
            width: parent.width
            height: 104
            color: body.facade.tint.valid ? body.facade.tint : Theme.colors.accentSoft
        }
        Rectangle {
            x: 16
            y: 60
            width: 100
            height: 100
            radius: 50
            color: Theme.colors.canvas
            UserAvatar {
                id: headAvatar
                objectName: "user-profile-avatar"
                x: 6
                y: 6
                userId: body.facade.userId
                name: body.facade.name
                size: 88
                openPicture: () => body.openPicture(headAvatar.source.bytes)
            }
        }
        Row {
            objectName: "user-profile-verbs"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.bottom: parent.bottom
            spacing: 12
            KButton {
                objectName: "user-profile-edit"
                visible: body.facade.showsEdit
                kind: "filled"
                text: ProfileTexts.editProfile
                onClicked: body.facade.editProfile(Surfaces.isCompactAt(body))
            }
            KButton {
                objectName: "user-profile-message"
                visible: body.facade.showsVerbs
                kind: "filled"
                iconName: "chat_bubble"
                iconSize: 18
                text: ProfileTexts.message
                onClicked: body.facade.message()
            }
            KButton {
                id: moreButton
                objectName: "user-profile-more"
                visible: body.facade.showsVerbs
                kind: "outlined"
                iconName: "more_horiz"
                iconSize: 20
                width: 44
                height: 44
                padding: 0
                hoverLabel: ProfileTexts.more
                Accessible.name: ProfileTexts.more
                onClicked: body.moreVerbs(moreButton)
            }
        }
    }

    Column {
        x: 16
        width: parent.width - 32
        topPadding: 12
        bottomPadding: 16

        Row {
            spacing: 6
            StyledText {
                objectName: "user-profile-name"
                textStyle: "pageTitle"
                text: body.facade.name
                elide: Text.ElideRight
                width: Math.min(implicitWidth, body.width - 32 - (bot.visible ? bot.width + 6 : 0))
            }
            BotTag {
                id: bot
                visible: body.facade.isBot
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        StyledText {
            objectName: "user-profile-handle"
            visible: body.facade.handleLine.length > 0
            textStyle: "body"
            color: Theme.colors.textMuted
            text: body.facade.handleLine
        }
        StyledText {
            visible: body.facade.handleLine.length > 0
            topPadding: 4
            textStyle: "caption"
            color: Theme.colors.textFaint
            text: ProfileTexts.namesNotVerified
        }
        Flow {
            objectName: "user-profile-roles"
            visible: body.facade.roles.length > 0
            width: parent.width
            topPadding: 12
            spacing: 6
            Repeater {
                model: body.facade.roles
                delegate: KChip { label: modelData }
            }
        }
        Item { width: 1; height: 16 }

        NoticeBar {
            objectName: "user-profile-error"
            visible: body.facade.failed
            width: parent.width
            icon: body.facade.rateLimited ? "hourglass_empty" : "error_outline"
            text: body.facade.failureText
            actionLabel: body.facade.rateLimited ? "" : ProfileTexts.retry
            action: body.facade.rateLimited ? null : () => body.facade.retry()
        }
        StyledText {
            objectName: "user-profile-deleted"
            visible: !body.facade.failed && body.facade.deleted
            textStyle: "body"
            color: Theme.colors.textMuted
            text: ProfileTexts.accountDeleted
        }
        Column {
            objectName: "user-profile-loading"
            visible: !body.facade.failed && !body.facade.deleted && !body.facade.loaded
            width: parent.width
            SkeletonRows { width: parent.width; count: 2 }
            Item { width: 1; height: 16 }
            SkeletonRows { width: parent.width; count: 3 }
        }
        Column {
            visible: !body.facade.failed && !body.facade.deleted && body.facade.loaded
            width: parent.width

            Rectangle {
                objectName: "user-profile-card"
                visible: body.facade.hasCard
                width: parent.width
                height: card.height + 32
                radius: 8
                color: Theme.colors.surface
                Column {
                    id: card
                    x: 16
                    y: 16
                    width: parent.width - 32
                    StyledText {
                        visible: body.facade.bio.length > 0
                        textStyle: "overline"
                        color: Theme.colors.textMuted
                        text: ProfileTexts.aboutMe
                    }
                    Item { width: 1; height: 6; visible: body.facade.bio.length > 0 }
                    StyledText {
                        objectName: "user-profile-bio"
                        visible: body.facade.bio.length > 0
                        width: parent.width
                        wrapMode: Text.Wrap
                        textStyle: "body"
                        text: body.facade.bio
                    }
                    Item {
                        width: 1
                        height: 16
                        visible: body.facade.bio.length > 0 && body.facade.memberSinceDate.length > 0
                    }
                    StyledText {
                        objectName: "user-profile-member-since"
                        visible: body.facade.memberSinceLine.length > 0
                        textStyle: "caption"
                        color: Theme.colors.textMuted
                        text: body.facade.memberSinceLine
                    }
                    Column {
                        visible: body.facade.hasServerContext && body.facade.memberSinceDate.length > 0
                        StyledText { textStyle: "overline"; color: Theme.colors.textMuted; text: ProfileTexts.memberSince }
                        Item { width: 1; height: 6 }
                        Row {
                            spacing: 6
                            AppMark { size: 16; anchors.verticalCenter: parent.verticalCenter }
                            StyledText { textStyle: "caption"; color: Theme.colors.textMuted; text: body.facade.memberSinceDate }
                            Item { width: 18; height: 1; visible: body.facade.joinedDate.length > 0 }
                            IconAvatar {
                                visible: body.facade.joinedDate.length > 0
                                kind: "server"
                                ownerId: body.facade.serverId
                                name: body.facade.serverName
                                size: 16
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            StyledText {
                                visible: body.facade.joinedDate.length > 0
                                textStyle: "caption"
                                color: Theme.colors.textMuted
                                text: body.facade.joinedDate
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 16; visible: body.facade.hasCard }

            Column {
                objectName: "user-profile-commands"
                visible: body.facade.isBot && body.facade.commands.length > 0
                width: parent.width
                spacing: 6
                StyledText { textStyle: "overline"; color: Theme.colors.textMuted; text: ProfileTexts.commands }
                Repeater {
                    model: body.facade.commands
                    delegate: BotCommandLine {
                        width: parent.width
                        command: modelData.name
                        description: modelData.description
                    }
                }
            }

            MutualsTabs {
                visible: body.facade.showsMutuals
                width: parent.width
                facade: body.facade
                friendVerbs: (id) => body.friendVerbs(id)
            }
        }
    }
}
