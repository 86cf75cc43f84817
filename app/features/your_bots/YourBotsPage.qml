import QtQuick
import Kavru.Design
import Kavru.YourBots

// The user's bots ("/settings/bots"): the count and "New bot", the revoked
// or limit line, one row per bot, and two closing lines. In the settings
// workspace (`inWorkspace`) the workspace's header names it, so its own bar
// shows only over a chosen bot's page, leading back to the list.
Rectangle {
    id: page
    objectName: "your-bots-page"
    required property YourBotsFacade facade
    property var route
    property bool inWorkspace: false
    color: Theme.colors.canvas

    Rectangle {
        id: bar
        objectName: "your-bots-bar"
        width: parent.width
        height: page.inWorkspace && page.facade.openPage === null ? 0 : 56
        visible: height > 0
        color: Theme.colors.canvas
        z: 1
        KButton {
            objectName: "your-bots-back"
            kind: "icon"
            iconName: "arrow_back"
            width: 44
            height: 44
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            hoverLabel: YourBotsTexts.back
            onClicked: page.facade.openPage ? page.facade.closeBot() : page.facade.back()
        }
        StyledText {
            x: 56
            width: parent.width - x - 24
            anchors.verticalCenter: parent.verticalCenter
            textStyle: "heading"
            elide: Text.ElideRight
            text: page.facade.openPage ? page.facade.openPage.name : YourBotsTexts.title
        }
        KDivider { anchors.bottom: parent.bottom; width: parent.width }
    }

    KBusyIndicator {
        objectName: "your-bots-loading"
        visible: page.facade.loading
        running: visible
        size: 28
        anchors.centerIn: parent
    }

    Column {
        objectName: "your-bots-failure"
        visible: page.facade.failed
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        spacing: 12
        StyledText {
            objectName: "your-bots-failure-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: page.facade.failureLine
        }
        KButton {
            objectName: "your-bots-retry"
            kind: "outlined"
            anchors.horizontalCenter: parent.horizontalCenter
            text: YourBotsTexts.tryAgain
            onClicked: page.facade.load()
        }
    }

    Flickable {
        id: flick
        objectName: "your-bots-list"
        visible: !page.facade.loading && !page.facade.failed
        y: bar.height
        width: parent.width
        height: parent.height - bar.height
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            y: 16
            width: Math.min(flick.width - 32, 640)
            spacing: 8

            Item {
                width: parent.width
                height: Math.max(count.implicitHeight, newBot.implicitHeight)
                StyledText {
                    id: count
                    objectName: "your-bots-count"
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    text: page.facade.countLine
                }
                KButton {
                    id: newBot
                    objectName: "your-bots-new"
                    kind: "outlined"
                    iconName: "add"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: page.facade.canMake
                    text: YourBotsTexts.newBot
                    onClicked: Surfaces.showAdaptiveSheet(page, newBotSheet,
                                                          { maxWidth: 420, properties: { facade: page.facade.newBotForm() } },
                                                          (botId) => {})
                }
            }

            BotsLine {
                objectName: "your-bots-revoked"
                visible: page.facade.revokedLine.length > 0
                iconName: "power_settings_new"
                tone: Theme.colors.danger
                iconTone: Theme.colors.danger
                text: page.facade.revokedLine
            }
            BotsLine {
                objectName: "your-bots-limit"
                visible: page.facade.limitLine.length > 0
                iconName: "block"
                text: page.facade.limitLine
            }

            Column {
                width: parent.width
                Repeater {
                    model: page.facade.bots
                    delegate: DesignRow {
                        required property var modelData
                        objectName: "your-bots-row-" + modelData.username
                        width: column.width
                        title: modelData.name
                        subtitle: modelData.subtitle
                        divider: true
                        leading: Component {
                            UserAvatar { userId: modelData.id; name: modelData.name; size: 36 }
                        }
                        trailing: Component {
                            BotStatusLabel { status: modelData.status; text: modelData.statusLabel }
                        }
                        tapAction: () => page.facade.openBot(modelData.id)
                    }
                }
            }

            BotsLine {
                objectName: "your-bots-only-you"
                iconName: "visibility_off"
                text: YourBotsTexts.onlyYou
            }
            BotsLine {
                objectName: "your-bots-kit"
                iconName: "code"
                selectable: true
                text: page.facade.kitLine
            }
        }
    }

    // A chosen bot's page, in place of the list, with the bar leading back.
    Loader {
        objectName: "your-bots-bot-page"
        active: page.facade.openPage !== null
        y: bar.height
        z: 2
        width: parent.width
        height: parent.height - bar.height
        sourceComponent: BotPage {
            facade: page.facade.openPage
            showBack: false
        }
    }

    Component {
        id: newBotSheet
        NewBotSheet {}
    }

    component BotsLine: Row {
        id: line
        property string iconName: ""
        property string text: ""
        property color tone: Theme.colors.textMuted
        property color iconTone: Theme.colors.textFaint
        property bool selectable: false
        width: column.width
        spacing: 8
        KIcon { name: line.iconName; size: 14; color: line.iconTone; y: 1 }
        TextEdit {
            visible: line.selectable
            width: line.width - 22
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.pixelSize: 12
            color: line.tone
            text: line.text
        }
        StyledText {
            visible: !line.selectable
            width: line.width - 22
            textStyle: "small"
            wrapMode: Text.Wrap
            color: line.tone
            text: line.text
        }
    }
}
