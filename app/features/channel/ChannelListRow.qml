import QtQuick
import Kavru.Design
import Kavru.Channel

// One line of the channel list: a section's header (a tap collapses or
// expands it, its menu offers new channels and the same toggle) or a
// channel's row with its glyph, name and trailing mark; voice rows show
// who is inside below them.
Item {
    id: line
    required property var row
    required property string key
    property var list: null
    readonly property bool isSection: row.type === "section"
    readonly property bool isVoice: row.kind === "voice"
    readonly property bool revealMe: !isSection && list !== null && list.revealId.length > 0
                                     && list.revealId === row.id

    objectName: isSection ? key : "reveal-" + row.id
    height: shown.item ? shown.item.height : 0

    function revealIfAsked() {
        if (line.revealMe)
            Qt.callLater(() => { if (line.revealMe) line.list.reveal(line) })
    }
    Component.onCompleted: revealIfAsked()
    onRevealMeChanged: revealIfAsked()

    function verbsOf(source, run) {
        return source.map(v => Object.assign({}, v, { action: () => run(v) }))
    }

    Loader {
        id: shown
        width: parent.width
        sourceComponent: line.isSection ? sectionView : channelView
    }

    Component {
        id: sectionView
        // ------------------------------------------------------------ section
        SectionLabel {
            id: section
            height: implicitHeight
            objectName: "channel-section-label-" + line.row.kind
            width: parent.width
            dense: true
            text: line.row.title
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.checkable: true
            Accessible.checked: !line.row.collapsed
            trailing: Component {
                KIcon {
                    objectName: "channel-section-chevron"
                    size: 16
                    name: line.row.collapsed ? "chevron_right" : "expand_more"
                    color: Theme.colors.textMuted
                }
            }
            MouseArea {
                objectName: "channel-section-toggle-" + line.row.kind
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                pressAndHoldInterval: Design.longPressMs()
                function openMenu(x, y) {
                    const facade = line.list.facade
                    const verbs = line.verbsOf(facade.sectionActions(line.row.kind), v => {
                        if (v.verb === "create")
                            facade.createChannel(line.row.kind)
                        else
                            facade.toggleSection(line.row.kind)
                    })
                    const p = mapToItem(null, x, y)
                    Surfaces.showRowActions(section, verbs, { at: Qt.point(p.x, p.y) })
                }
                onClicked: (event) => {
                    if (event.button === Qt.RightButton)
                        openMenu(event.x, event.y)
                    else
                        line.list.facade.toggleSection(line.row.kind)
                }
                onPressAndHold: (event) => openMenu(event.x, event.y)
            }
        }

    }

    Component {
        id: channelView
        Item {
            height: channel.height + (roster.visible ? roster.height : 0)
            // ------------------------------------------------------------ channel
            DesignRow {
                id: channel
                objectName: "channel-item-" + line.row.id
                width: parent.width
                height: line.row.rowHeight
                minHeight: line.row.rowHeight
                dense: true
                radius: 6
                padding: ({ left: 12, top: 0, right: 12, bottom: 0 })
                selected: line.row.selected
                title: line.row.name
                titleColor: line.row.notReader ? Qt.rgba(Theme.colors.text.r, Theme.colors.text.g, Theme.colors.text.b, 0.45)
                          : line.row.selected ? Theme.colors.text : Theme.colors.textMuted
                // Rebuilt with every state of the list (the facade's "ready" follows it).
                tapAction: !line.list.facade.ready || !line.list.facade.opens(line.row.id) ? null
                           : function () { line.list.opened(line.row.id) }
                actions: !line.list.facade.ready ? [] : line.verbsOf(line.list.facade.rowActions(line.row.id), v => {
                    if (v.verb === "notifications")
                        LevelPopover.open(channel, line.list.facade.levels, line.row.id, line.row.name)
                    else
                        line.list.facade.runRowAction(line.row.id, v.verb)
                })
                Accessible.name: line.row.glyphLabel + ", " + line.row.name
                leading: Component {
                    KIcon {
                        size: 20
                        name: line.row.kind === "voice" ? "volume_up" : line.row.kind === "secret" ? "lock" : "tag"
                        opacity: line.row.notReader ? 0.45 : 1
                        color: line.row.selected ? Theme.colors.accent : Theme.colors.textMuted
                    }
                }
                trailing: Component {
                    Row {
                        spacing: 6
                        LiveBadge {
                            visible: line.row.sharing === true
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        StyledText {
                            objectName: "channel-readers-" + line.row.id
                            visible: line.row.notReader === true
                            anchors.verticalCenter: parent.verticalCenter
                            text: line.row.readerCount
                            textStyle: "small"
                            color: Theme.colors.textMuted
                            Accessible.name: line.row.readerLabel
                        }
                        StyledText {
                            objectName: "channel-occupants-" + line.row.id
                            visible: line.isVoice && line.row.occupantCount.length > 0
                            anchors.verticalCenter: parent.verticalCenter
                            text: line.row.occupantCount
                            textStyle: "small"
                            color: Theme.colors.textMuted
                            Accessible.name: line.row.occupantLabel
                        }
                        StatusDot {
                            objectName: "channel-dot-" + line.row.id
                            visible: line.row.badge === "dot"
                            anchors.verticalCenter: parent.verticalCenter
                            dotColor: Theme.colors.text
                        }
                        CountBadge {
                            objectName: "channel-badge-" + line.row.id
                            visible: line.row.badge === "count"
                            anchors.verticalCenter: parent.verticalCenter
                            count: line.row.mentions
                        }
                    }
                }
            }

            // Who is inside a voice channel.
            Column {
                id: roster
                objectName: "channel-roster-" + line.row.id
                visible: line.isVoice && line.row.occupants.length > 0
                y: channel.height
                x: 44
                width: parent.width - x - 12
                Repeater {
                    model: line.row.occupants
                    delegate: Row {
                        required property var modelData
                        height: 24
                        spacing: 8
                        UserAvatar {
                            userId: modelData.id
                            name: modelData.name
                            size: 18
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        StyledText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: roster.width - 26
                            text: modelData.name
                            textStyle: "small"
                            color: Theme.colors.textMuted
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
}
