import QtQuick
import Kavru.Design
import Kavru.Shell

// The command menu: a panel at the top of split windows over a barrier, or
// a full page on compact windows. The field keeps the focus; the arrows
// move the selection, Enter opens it, Escape and the primary K close.
FocusScope {
    id: root
    objectName: "command-menu"
    required property CommandMenuFacade menu
    property bool compact: false
    signal dismissRequested()

    focus: true
    Component.onCompleted: field.forceActiveFocus()

    readonly property real panelHeight: Math.max(144, Math.min(height - 120,
        field.height + 1 + results.contentHeight + 1 + legend.height + 24))

    MouseArea {
        objectName: "command-menu-barrier"
        visible: !root.compact
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: ShellTexts.closeCommandMenu
        onClicked: root.dismissRequested()
        Rectangle { anchors.fill: parent; color: Theme.colors.scrim }
    }

    Rectangle {
        id: panel
        objectName: "command-menu-panel"
        width: root.compact ? root.width : Math.min(560, root.width - 32)
        height: root.compact ? root.height : root.panelHeight
        x: (root.width - width) / 2
        y: root.compact ? 0 : 96
        radius: root.compact ? 0 : 12
        color: Theme.colors.surfaceRaised
        border.color: root.compact ? "transparent" : Theme.colors.border
        Accessible.role: Accessible.Dialog
        Accessible.name: ShellTexts.commandMenu
        MouseArea { anchors.fill: parent }  // clicks on the panel stay in it

        Item {
            id: top
            width: parent.width
            height: field.height + 16
            HeaderAction {
                id: backButton
                visible: root.compact
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                iconName: "arrow_back"
                label: ShellTexts.back
                callback: function () { root.dismissRequested() }
            }
            KTextField {
                id: field
                objectName: "command-menu-field"
                x: root.compact ? backButton.x + backButton.width + 8 : 8
                y: 8
                width: parent.width - x - (escCap.visible ? escCap.width + 16 : 8)
                leftPadding: 36
                placeholderText: ShellTexts.searchHint
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                text: root.menu.text
                onTextEdited: root.menu.text = text
                Keys.onPressed: function (event) {
                    if (root.menu.handleKey(event.key, event.modifiers)) event.accepted = true
                }
                KIcon { x: 10; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 18 }
            }
            Rectangle {
                id: escCap
                visible: !root.compact
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: field.verticalCenter
                width: escText.implicitWidth + 12
                height: 22
                radius: 4
                border.color: Theme.colors.border
                color: "transparent"
                StyledText { id: escText; anchors.centerIn: parent; textStyle: "caption"; color: Theme.colors.textMuted; text: "Esc" }
            }
        }
        KDivider { id: topDivider; y: top.height; width: parent.width }

        ListView {
            id: results
            objectName: "command-menu-results"
            y: topDivider.y + 1
            width: parent.width
            height: (legend.visible ? legend.y - 1 : panel.height) - y
            clip: true
            model: root.menu.rows
            boundsBehavior: Flickable.StopAtBounds
            delegate: Loader {
                id: row
                required property int index
                required property bool caption
                required property string title
                required property string subtitle
                required property string kind
                required property string face
                required property int hitIndex
                required property bool selected
                width: results.width
                sourceComponent: caption ? captionRow : hitRow
                Component {
                    id: captionRow
                    SectionLabel { width: results.width; dense: true; text: row.title }
                }
                Component {
                    id: hitRow
                    DesignRow {
                        objectName: "command-hit-" + row.hitIndex
                        width: results.width
                        title: row.title
                        subtitle: row.subtitle
                        selected: row.selected
                        leading: row.kind === "person" ? personFace
                               : row.kind === "chat" ? groupFace
                               : row.kind === "server" ? serverFace
                               : row.kind === "channel" ? channelGlyph : startGlyph
                        tapAction: function () { root.menu.choose(row.hitIndex) }
                    }
                }
                Component {
                    id: personFace
                    UserAvatar { userId: row.face; name: row.title; size: root.compact ? 40 : 32 }
                }
                Component {
                    id: groupFace
                    IconAvatar { kind: "group"; ownerId: row.face; name: row.title; size: root.compact ? 40 : 32 }
                }
                Component {
                    id: serverFace
                    IconAvatar { kind: "server"; ownerId: row.face; name: row.title; size: root.compact ? 40 : 32 }
                }
                Component {
                    id: channelGlyph
                    KIcon {
                        size: root.compact ? 40 : 32
                        name: row.face === "voice" ? "volume_up" : row.face === "secret" ? "lock" : "tag"
                        Accessible.ignored: false
                        Accessible.name: row.face === "voice" ? ShellTexts.voiceChannel
                                         : row.face === "secret" ? ShellTexts.secretChannel : ShellTexts.textChannel
                    }
                }
                Component {
                    id: startGlyph
                    KIcon { size: root.compact ? 40 : 32; name: "person_add" }
                }
            }
            Connections {
                target: root.menu
                function onChanged() {
                    const at = root.menu.selectedRow
                    if (at >= 0) Qt.callLater(function () { results.positionViewAtIndex(at, ListView.Center) })
                }
            }
        }
        StyledText {
            objectName: "command-menu-empty"
            visible: root.menu.hitCount === 0
            y: topDivider.y + 24
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            color: Theme.colors.textMuted
            text: root.menu.blank ? ShellTexts.noRecentChats : ShellTexts.nothingMatches
        }

        Item {
            id: legend
            objectName: "command-menu-legend"
            visible: !root.compact
            width: parent.width
            height: visible ? 32 : 0
            anchors.bottom: parent.bottom
            KDivider { width: parent.width }
            Row {
                x: 12
                spacing: 16
                anchors.verticalCenter: parent.verticalCenter
                StyledText { textStyle: "caption"; color: Theme.colors.textMuted; text: ShellTexts.legendMove }
                StyledText { textStyle: "caption"; color: Theme.colors.textMuted; text: ShellTexts.legendOpen }
            }
            StyledText {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                textStyle: "caption"
                color: Theme.colors.textMuted
                text: Design.primaryShortcutLabel("K")
            }
        }
    }
}
