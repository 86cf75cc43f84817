import QtQuick
import Kavru.Design
import Kavru.YourBots

// One bot's page: the header, the freshly made key while there is one, the
// sections Profile, Adding it to a server, What it asks for, Commands and
// Secret key, and the bot's deletion.
Rectangle {
    id: page
    objectName: "bot-page-" + (facade ? facade.botId : "")
    required property BotPageFacade facade
    // Off where the surrounding page's own bar leads back.
    property bool showBack: facade ? facade.inPlace : false
    color: Theme.colors.canvas

    Connections {
        target: page.facade
        function onFailure(line) { Surfaces.showToast(page, line, true) }
        // A key made here scrolls its box in after the next frame.
        function onKeyMade() { scrollIn.restart() }
    }

    Timer {
        id: scrollIn
        interval: 0
        onTriggered: {
            const box = keyLoader.item
            if (!box) return
            const target = Math.max(0, Math.min(keyLoader.y + column.y - 16, flick.contentHeight - flick.height))
            scroll.to = target
            scroll.restart()
        }
    }
    NumberAnimation {
        id: scroll
        target: flick
        property: "contentY"
        duration: Theme.reducedMotion ? 0 : 180
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1]
    }

    Flickable {
        id: flick
        objectName: "bot-page-scroll"
        visible: page.facade.present
        anchors.fill: parent
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            y: 12
            width: Math.min(flick.width - 32, 640)
            spacing: 12

            // Header.
            Item {
                width: column.width
                height: Math.max(40, lines.implicitHeight)
                KButton {
                    id: backButton
                    objectName: "bot-page-back"
                    visible: page.showBack
                    kind: "icon"
                    iconName: "arrow_back"
                    width: visible ? 40 : 0
                    height: 40
                    hoverLabel: YourBotsTexts.back
                    onClicked: page.facade.back()
                }
                UserAvatar {
                    id: avatar
                    x: backButton.width + (backButton.visible ? 8 : 0)
                    userId: page.facade.botId
                    name: page.facade.name
                    size: 40
                }
                Column {
                    id: lines
                    x: avatar.x + 40 + 12
                    width: parent.width - x
                    spacing: 2
                    NameWithBotMarks {
                        objectName: "bot-page-name"
                        width: parent.width
                        name: page.facade.name
                        textStyle: "bodyDense"
                        isBot: true
                    }
                    StyledText {
                        objectName: "bot-page-subtitle"
                        width: parent.width
                        textStyle: "small"
                        color: Theme.colors.textMuted
                        elide: Text.ElideRight
                        text: page.facade.subtitle
                    }
                    BotStatusLabel {
                        objectName: "bot-page-status"
                        maxWidth: lines.width
                        status: page.facade.status
                        text: page.facade.statusLabel
                    }
                    StyledText {
                        objectName: "bot-page-switch-off-reason"
                        visible: page.facade.switchOffReason.length > 0
                        width: parent.width
                        textStyle: "bodyDense"
                        wrapMode: Text.Wrap
                        color: Theme.colors.textMuted
                        text: page.facade.switchOffReason
                    }
                }
            }

            Loader {
                id: keyLoader
                width: column.width
                active: page.facade.keyText.length > 0
                visible: active
                sourceComponent: SecretKeyBox {
                    width: column.width
                    title: page.facade.keyBoxTitle
                    note: page.facade.keyBoxNote
                    keyText: page.facade.keyText
                    copied: page.facade.keyCopied
                    onCopyAsked: page.facade.copyKey()
                    onSavedAsked: page.facade.keySaved()
                }
            }

            Section {
                objectName: "bot-page-profile"
                caption: YourBotsTexts.profile
                Column {
                    width: column.width
                    spacing: 10
                    StyledText { textStyle: "small"; color: Theme.colors.textMuted; text: YourBotsTexts.picture }
                    Row {
                        spacing: 16
                        UserAvatar { userId: page.facade.botId; name: page.facade.name; size: 56 }
                        KButton {
                            objectName: "bot-page-change-picture"
                            anchors.verticalCenter: parent.verticalCenter
                            kind: "outlined"
                            text: YourBotsTexts.change
                            enabled: !page.facade.revoked && !page.facade.pictureBusy
                            onClicked: page.facade.changePicture()
                        }
                    }
                    BotTextField {
                        width: column.width
                        field: page.facade.nameField
                        keyBase: "bot-page-display-name"
                        label: YourBotsTexts.displayName
                        explanation: YourBotsTexts.nameHelp
                        onRefused: (line) => Surfaces.showToast(page, line, true)
                    }
                    StyledText { textStyle: "small"; color: Theme.colors.textMuted; text: YourBotsTexts.username }
                    KTextField {
                        objectName: "bot-page-username"
                        width: column.width
                        enabled: false
                        opacity: 0.6
                        text: page.facade.handle
                    }
                    StyledText {
                        width: column.width
                        textStyle: "small"
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        color: Theme.colors.textMuted
                        text: YourBotsTexts.usernamePermanent
                    }
                    BotTextField {
                        width: column.width
                        field: page.facade.aboutField
                        keyBase: "bot-page-about"
                        label: YourBotsTexts.about
                        explanation: YourBotsTexts.aboutHelp
                        onRefused: (line) => Surfaces.showToast(page, line, true)
                    }
                }
            }

            Section {
                objectName: "bot-page-adding"
                caption: YourBotsTexts.adding
                Column {
                    width: column.width
                    spacing: 8
                    StyledText { textStyle: "small"; color: Theme.colors.textMuted; text: YourBotsTexts.addLink }
                    Rectangle {
                        width: column.width
                        height: Math.max(44, linkEdit.implicitHeight + 16)
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.colors.border
                        TextEdit {
                            id: linkEdit
                            objectName: "bot-page-add-link"
                            x: 12
                            width: parent.width - copyLink.width - 32
                            anchors.verticalCenter: parent.verticalCenter
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            textFormat: TextEdit.PlainText
                            font.family: Theme.bodyFamily
                            font.pixelSize: 13
                            color: Theme.colors.text
                            selectionColor: Theme.colors.accentSoft
                            text: page.facade.addLink
                        }
                        KButton {
                            id: copyLink
                            objectName: "bot-page-add-link-copy"
                            kind: "text"
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: page.facade.linkCopied ? "check" : "content_copy"
                            text: YourBotsTexts.copy
                            enabled: !page.facade.revoked
                            onClicked: page.facade.copyLink()
                        }
                    }
                    StyledText {
                        width: column.width
                        textStyle: "small"
                        wrapMode: Text.Wrap
                        color: Theme.colors.textMuted
                        text: page.facade.shareLine
                    }
                    StyledText {
                        textStyle: "bodyDense"
                        weight: 600
                        text: YourBotsTexts.whoCanAdd
                    }
                    Repeater {
                        model: [
                            { value: "anyone", key: "bot-page-who-anyone", title: YourBotsTexts.anyone, note: YourBotsTexts.anyoneNote },
                            { value: "only_me", key: "bot-page-who-only-me", title: YourBotsTexts.onlyMe, note: YourBotsTexts.onlyMeNote },
                        ]
                        delegate: Row {
                            required property var modelData
                            width: column.width
                            spacing: 4
                            KRadioButton {
                                objectName: modelData.key
                                checked: page.facade.whoCanAdd === modelData.value
                                enabled: !page.facade.revoked && !page.facade.ruleSaving
                                // The choice shows once the service took it.
                                onToggled: {
                                    checked = Qt.binding(() => page.facade.whoCanAdd === modelData.value)
                                    page.facade.setWhoCanAdd(modelData.value)
                                }
                            }
                            Column {
                                width: parent.width - 48
                                anchors.verticalCenter: parent.verticalCenter
                                StyledText { width: parent.width; text: modelData.title; elide: Text.ElideRight }
                                StyledText {
                                    width: parent.width
                                    textStyle: "small"
                                    wrapMode: Text.Wrap
                                    color: Theme.colors.textMuted
                                    text: modelData.note
                                }
                            }
                        }
                    }
                }
            }

            Section {
                objectName: "bot-page-asks"
                caption: YourBotsTexts.asksFor
                Column {
                    width: column.width
                    spacing: 4
                    StyledText {
                        width: column.width
                        textStyle: "small"
                        wrapMode: Text.Wrap
                        color: Theme.colors.textMuted
                        text: page.facade.asksIntro
                    }
                    Repeater {
                        model: page.facade.asks
                        delegate: KCheckBox {
                            required property var modelData
                            objectName: "bot-page-ask-" + modelData.wire
                            width: column.width
                            text: modelData.label
                            checked: modelData.asked
                            enabled: !page.facade.revoked && !page.facade.asksBusy
                            onToggled: {
                                const asked = checked
                                checked = Qt.binding(() => modelData.asked)
                                page.facade.setAsked(modelData.wire, asked)
                            }
                        }
                    }
                    Item {
                        width: column.width
                        height: Math.max(readAllSwitch.implicitHeight, readAllText.implicitHeight) + 8
                        Column {
                            id: readAllText
                            width: parent.width - readAllSwitch.width - 12
                            anchors.verticalCenter: parent.verticalCenter
                            StyledText { width: parent.width; wrapMode: Text.Wrap; text: YourBotsTexts.readAll }
                            StyledText {
                                width: parent.width
                                textStyle: "small"
                                wrapMode: Text.Wrap
                                color: Theme.colors.textMuted
                                text: page.facade.readAllNote
                            }
                        }
                        KSwitch {
                            id: readAllSwitch
                            objectName: "bot-page-ask-read-all"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            checked: page.facade.askReadAll
                            enabled: !page.facade.revoked && !page.facade.asksBusy
                            onToggled: {
                                const on = checked
                                checked = Qt.binding(() => page.facade.askReadAll)
                                page.facade.setReadAll(on)
                            }
                        }
                    }
                    BotTextField {
                        visible: page.facade.askReadAll
                        width: column.width
                        field: page.facade.reasonField
                        keyBase: "bot-page-ask-reason"
                        label: YourBotsTexts.reasonLabel
                        hint: YourBotsTexts.reasonHint
                        onRefused: (line) => Surfaces.showToast(page, line, true)
                    }
                }
            }

            Section {
                objectName: "bot-page-commands"
                caption: YourBotsTexts.commands
                Column {
                    width: column.width
                    spacing: 8
                    PageLine {
                        objectName: "bot-page-commands-count"
                        iconName: "sync"
                        text: page.facade.commandsLine
                    }
                    Repeater {
                        model: page.facade.commands
                        delegate: Column {
                            required property var modelData
                            objectName: "bot-page-command-" + modelData.name
                            width: column.width
                            Flow {
                                width: parent.width
                                spacing: 6
                                StyledText { textStyle: "bodyDense"; weight: 500; text: modelData.token }
                                StyledText {
                                    visible: modelData.blanks.length > 0
                                    textStyle: "small"
                                    color: Theme.colors.textMuted
                                    text: modelData.blanks
                                }
                            }
                            StyledText {
                                width: parent.width
                                textStyle: "bodyDense"
                                wrapMode: Text.Wrap
                                color: Theme.colors.textMuted
                                text: modelData.description
                            }
                        }
                    }
                    PageLine { iconName: "code"; selectable: true; text: page.facade.kitLine }
                }
            }

            Section {
                objectName: "bot-page-secret-key"
                caption: YourBotsTexts.secretKey
                Column {
                    width: column.width
                    spacing: 8
                    Rectangle {
                        visible: page.facade.fingerprint.length > 0
                        width: column.width
                        height: stamp.implicitHeight + 24
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.colors.border
                        Column {
                            id: stamp
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 4
                            StyledText {
                                objectName: "bot-page-fingerprint"
                                width: parent.width
                                textStyle: "bodyDense"
                                elide: Text.ElideRight
                                text: page.facade.fingerprint
                            }
                            StyledText {
                                width: parent.width
                                textStyle: "small"
                                wrapMode: Text.Wrap
                                color: Theme.colors.textMuted
                                text: page.facade.keyMadeLine
                            }
                        }
                    }
                    KButton {
                        objectName: "bot-page-new-secret-key"
                        visible: !page.facade.revoked
                        kind: "outlined"
                        iconName: "key"
                        text: YourBotsTexts.newSecretKey
                        enabled: !page.facade.keyBusy
                        onClicked: page.facade.makeNewKey()
                    }
                    StyledText {
                        visible: !page.facade.revoked
                        width: column.width
                        textStyle: "small"
                        wrapMode: Text.Wrap
                        color: Theme.colors.textMuted
                        text: YourBotsTexts.newKeyNote
                    }
                }
            }

            KButton {
                objectName: "bot-page-delete"
                kind: "danger"
                text: page.facade.deleteLabel
                enabled: !page.facade.deleting
                onClicked: Surfaces.showConfirm(page, page.facade.deleteTitle, page.facade.deleteMessage,
                                                YourBotsTexts.delete, { confirmKey: "bot-page-delete-confirm" },
                                                (yes) => { if (yes && page.facade) page.facade.deleteBot() })
            }
        }
    }

    // A caption above a section's content.
    component Section: Column {
        property string caption: ""
        default property alias content: holder.data
        width: column.width
        spacing: 0
        SectionLabel { width: parent.width; text: parent.caption; leftInset: 0; rightInset: 0 }
        Item {
            id: holder
            width: parent.width
            height: childrenRect.height
        }
    }

    component PageLine: Row {
        id: line
        property string iconName: ""
        property string text: ""
        property bool selectable: false
        width: column.width
        spacing: 8
        KIcon { name: line.iconName; size: 14; color: Theme.colors.textFaint; y: 1 }
        TextEdit {
            visible: line.selectable
            width: line.width - 22
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.pixelSize: 12
            color: Theme.colors.textMuted
            text: line.text
        }
        StyledText {
            visible: !line.selectable
            width: line.width - 22
            textStyle: "small"
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: line.text
        }
    }
}
