import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Composer
import Kavru.Groups
import Kavru.Servers

// "/servers/{id}/members": the people under the roles shown separately,
// then the bots; the bans in their own tab for members who may ban. A row
// opens the member's card with its verbs; Control-click (Shift-click for a
// range) selects members for the bulk toolbar's "Kick" and "Ban", which
// takes the header's place while anyone is selected. A friend's row shows
// their presence.
Rectangle {
    id: page
    objectName: "members-page"
    required property ServerMembersFacade facade
    property var route: null
    property string chosenTab: "members"
    // The tabs as a script array (the facade's list of strings).
    readonly property var tabNames: facade.tabs
    readonly property string tab: tabNames.indexOf(chosenTab) >= 0 ? chosenTab : "members"
    readonly property bool compact: Design.isCompact(width, height)
    readonly property Flickable primaryFlickable: page.tab === "banned" ? banList : page.tab === "bots" ? botList : roster
    color: Theme.colors.canvas

    Component.onCompleted: Qt.callLater(() => { if (page.facade) page.facade.load() })

    Connections {
        target: page.facade
        function onToast(text) { Surfaces.showToast(page, text, true) }
        // Reading every message needs the user's consent first.
        function onReadAllAsked(botId, botName, reason) {
            const facade = page.facade
            Surfaces.showAdaptiveSheet(page, readAllBody,
                                       { maxWidth: 520, scrollable: false,
                                         properties: { botName: botName, reason: reason, roomy: !page.compact,
                                                       line: facade.readAllLine(botName) } },
                                       function(allowed) { if (allowed === true && facade) facade.allowReadAll(botId) })
        }
    }

    Component {
        id: readAllBody
        ReadAllBody {}
    }

    PaneHeader {
        id: header
        width: parent.width
        visible: !bulk.visible
        compact: !page.compact
        title: ServersTexts.members
        subtitle: page.facade.subtitle
        backButton: Component {
            KButton {
                objectName: "members-page-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ShellTexts.back
                onClicked: page.facade.back()
            }
        }
    }

    BulkToolbar {
        id: bulk
        visible: page.facade.selection.count > 0
        width: parent.width
        height: header.height
        compact: page.compact
        count: page.facade.selection.count
        verbs: page.facade.bulkVerbs.map(v => ({
            label: v.label, key: v.key, icon: v.kind === "ban" ? "block" : "person_remove",
            title: () => v.title, message: () => v.message, action: () => page.facade.runBulk(v.kind)
        }))
        clearAction: function () { page.facade.selection.clear() }
    }

    SegmentedControl {
        id: tabs
        objectName: "members-tabs"
        visible: page.facade.status === "ready" && page.facade.tabs.length > 1
        x: 16
        y: header.height + 8
        width: Math.min(parent.width - 32, 360)
        expand: true
        options: page.tabNames.map(t => ({ value: t, label: t === "banned" ? ServersTexts.banned
                                                          : t === "bots" ? ServersTexts.bots : ServersTexts.members,
                                             key: "members-tab-" + t }))
        selectedValue: page.tab
        changeAction: function (value) {
            page.facade.selection.clear()
            page.chosenTab = value
        }
    }

    readonly property real bodyY: header.height + (tabs.visible ? tabs.height + 16 : 0)

    SkeletonRows {
        objectName: "members-skeleton"
        visible: page.facade.status === "loading"
        y: header.height
        width: parent.width
        count: page.compact ? 3 : 6
    }

    EmptyState {
        objectName: "members-error"
        visible: page.facade.status === "error"
        y: header.height
        width: parent.width
        height: parent.height - y
        title: ServersTexts.couldNotLoad
        body: page.facade.errorText
        KButton {
            objectName: "members-retry"
            kind: "outlined"
            text: ServersTexts.retry
            onClicked: page.facade.retry()
        }
    }

    SelectionScope {
        id: scope
        objectName: "selection-scope"
        controller: page.facade.selection
        items: page.facade.status === "ready" && page.tab === "members" ? page.facade.selectable : []
        visible: page.facade.status === "ready" && page.tab === "members"
        y: page.bodyY
        width: parent.width
        height: parent.height - y

        Flickable {
            id: roster
            objectName: "members-roster"
            anchors.fill: parent
            clip: true
            contentHeight: sections.implicitHeight + 16
            boundsBehavior: Flickable.StopAtBounds

            StyledText {
                visible: page.facade.sections.length === 0
                x: 16
                y: 16
                color: Theme.colors.textMuted
                text: ServersTexts.noMembers
            }
            Column {
                id: sections
                width: roster.width
                Repeater {
                    model: page.facade.sections
                    delegate: Column {
                        id: section
                        required property var modelData
                        width: sections.width
                        SectionLabel {
                            visible: section.modelData.label.length > 0
                            width: parent.width
                            dense: !page.compact
                            text: section.modelData.label
                        }
                        Repeater {
                            model: section.modelData.rows
                            delegate: Item {
                                id: memberRow
                                required property var modelData
                                objectName: "member-row-" + modelData.id
                                width: section.width
                                height: page.compact ? 56 : 40
                                readonly property bool selectable: scope.items.indexOf(modelData.id) >= 0
                                readonly property bool selected: selectable && page.facade.selection.count >= 0
                                                                 && page.facade.selection.contains(modelData.id)
                                Accessible.role: Accessible.ListItem
                                Accessible.name: modelData.name
                                Accessible.selected: selected
                                FriendPresence {
                                    id: presence
                                    userId: memberRow.modelData.self ? "" : memberRow.modelData.id
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.leftMargin: 6
                                    anchors.rightMargin: 6
                                    radius: 6
                                    color: memberRow.selected ? Theme.colors.accentSoft
                                           : hover.containsMouse ? Theme.colors.hover : "transparent"
                                }
                                UserAvatar {
                                    id: avatar
                                    x: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    userId: memberRow.modelData.id
                                    name: memberRow.modelData.name
                                    size: page.compact ? 32 : 24
                                    dot: presence.dot
                                }
                                Column {
                                    anchors.left: avatar.right
                                    anchors.leftMargin: 10
                                    anchors.right: tag.visible ? tag.left : parent.right
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    StyledText {
                                        id: nameText
                                        width: parent.width
                                        elide: Text.ElideRight
                                        color: memberRow.modelData.color.length > 0 ? memberRow.modelData.color : Theme.colors.text
                                        text: memberRow.modelData.name + (memberRow.modelData.self ? ServersTexts.youSuffix : "")
                                    }
                                    StyledText {
                                        objectName: "member-presence-" + memberRow.modelData.id
                                        visible: presence.word.length > 0
                                        width: parent.width
                                        elide: Text.ElideRight
                                        textStyle: "small"
                                        color: Theme.colors.textMuted
                                        text: (memberRow.modelData.handle.length > 0 ? "@" + memberRow.modelData.handle + " · " : "")
                                              + presence.word
                                    }
                                }
                                KChip {
                                    id: tag
                                    visible: memberRow.modelData.owner || memberRow.modelData.bot
                                    anchors.right: parent.right
                                    anchors.rightMargin: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    label: memberRow.modelData.bot ? "BOT" : ServersTexts.owner
                                }
                                MouseArea {
                                    id: hover
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                                    onClicked: (mouse) => {
                                        const at = page.compact ? null : mapToItem(null, mouse.x, mouse.y)
                                        const open = () => Servers.showUserCard(page, page.facade, memberRow.modelData.id, at)
                                        if (memberRow.selectable && mouse.button === Qt.LeftButton)
                                            scope.click(memberRow.modelData.id, mouse.modifiers, open)
                                        else
                                            open()
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

    }

    ListView {
        id: botList
        objectName: "members-bots"
        visible: page.facade.status === "ready" && page.tab === "bots"
        y: page.bodyY
        width: parent.width
        height: parent.height - y
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.facade.botRows
        header: StyledText {
            objectName: "bots-count"
            x: 16
            width: botList.width - 32
            height: 32
            verticalAlignment: Text.AlignVCenter
            textStyle: "small"
            color: Theme.colors.textMuted
            text: page.facade.botCountLine
        }
        delegate: Item {
            id: botRow
            required property var modelData
            required property int index
            objectName: "bots-tab-" + modelData.id
            width: ListView.view.width
            height: 56
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name
            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                radius: 6
                color: botHover.containsMouse ? Theme.colors.hover : "transparent"
            }
            UserAvatar {
                id: botAvatar
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                userId: botRow.modelData.id
                name: botRow.modelData.name
                size: 32
            }
            MouseArea {
                id: botHover
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: (mouse) => Servers.showUserCard(page, page.facade, botRow.modelData.id,
                                                           page.compact ? null : mapToItem(null, mouse.x, mouse.y))
            }
            Column {
                anchors.left: botAvatar.right
                anchors.leftMargin: 10
                anchors.right: trailing.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                // A long name goes under the edge, never under the switch.
                clip: true
                NameWithBotMarks {
                    width: parent.width
                    name: botRow.modelData.name
                    isBot: true
                    switchedOff: botRow.modelData.switchedOff
                }
                StyledText {
                    objectName: "bot-subtitle-" + botRow.modelData.id
                    width: parent.width
                    elide: Text.ElideRight
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    text: botRow.modelData.subtitle
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                StyledText {
                    visible: botRow.modelData.control === "switch"
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    text: ServersTexts.readAll
                }
                KSwitch {
                    objectName: "bot-read-all-" + botRow.modelData.id
                    visible: botRow.modelData.control === "switch"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: botRow.modelData.readAll
                    Accessible.name: ServersTexts.readAll
                    // The switch shows what the members say; a change is asked for.
                    onToggled: {
                        const wanted = checked
                        checked = Qt.binding(() => botRow.modelData.readAll)
                        page.facade.switchReadAll(botRow.modelData.id, wanted)
                    }
                }
                StyledText {
                    objectName: "bot-no-read-all-" + botRow.modelData.id
                    visible: botRow.modelData.control === "note"
                    width: Math.min(implicitWidth, 120)
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    textStyle: "small"
                    color: Theme.colors.textFaint
                    text: ServersTexts.noReadAllAsk
                }
                ReadAllEye {
                    objectName: "bot-eye-" + botRow.modelData.id
                    visible: botRow.modelData.control === "eye"
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            KDivider {
                visible: botRow.index < botList.count - 1
                anchors.bottom: parent.bottom
                x: 16
                width: parent.width - 32
            }
        }
    }

    ListView {
        id: banList
        objectName: "members-bans"
        visible: page.facade.status === "ready" && page.tab === "banned"
        y: page.bodyY
        width: parent.width
        height: parent.height - y
        clip: true
        model: page.facade.bans
        StyledText {
            visible: page.facade.bans.length === 0
            x: 16
            y: 16
            color: Theme.colors.textMuted
            text: ServersTexts.noBans
        }
        delegate: Item {
            id: banRow
            required property var modelData
            objectName: "ban-" + modelData.id
            width: ListView.view.width
            height: 56
            KIcon {
                id: blockGlyph
                x: 16
                size: 20
                anchors.verticalCenter: parent.verticalCenter
                name: "block"
            }
            Column {
                anchors.left: blockGlyph.right
                anchors.leftMargin: 12
                anchors.right: unban.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                StyledText { width: parent.width; elide: Text.ElideRight; text: banRow.modelData.name }
                StyledText {
                    width: parent.width
                    elide: Text.ElideRight
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    text: banRow.modelData.byLine
                }
            }
            KButton {
                id: unban
                objectName: "ban-unban-" + banRow.modelData.id
                kind: "text"
                text: ServersTexts.unban
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                onClicked: page.facade.unban(banRow.modelData.id)
            }
        }
    }
}
