import QtQuick
import QtQuick.Layouts
import Kavru.Design
import Kavru.Voice

// The screen of one voice channel: the header, the people as a paged grid
// of tiles, and the foot that offers to join or holds the room's controls.
Rectangle {
    id: view
    objectName: "voice-room"
    required property VoiceRoomScreen screen
    readonly property bool compact: Design.isCompact(width, height)
    color: Theme.colors.canvas
    Binding { target: view.screen; property: "language"; value: Theme.language }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PaneHeader {
            Layout.fillWidth: true
            title: view.screen.channelName
            subtitle: view.compact ? view.screen.countLine : VoiceTexts.encrypted
            compact: !view.compact
        }

        Item {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property real padX: view.compact ? 12 : 24
            readonly property real padTop: view.compact ? 12 : 20

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: content.padX
                anchors.rightMargin: content.padX
                anchors.topMargin: content.padTop
                anchors.bottomMargin: 8
                spacing: 12

                KText {
                    objectName: "voice-room-section"
                    text: view.screen.sectionLine
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.colors.textMuted
                }
                Flickable {
                    id: scroller
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentHeight: grid.height
                    readonly property int columns: view.screen.columnsFor(width)
                    readonly property real cellWidth: (width - 10 * (columns - 1)) / columns
                    Grid {
                        id: grid
                        objectName: "voice-room-grid"
                        columns: scroller.columns
                        spacing: 10
                        Repeater {
                            model: view.screen.pageTileModel
                            OccupantTile {
                                width: scroller.cellWidth
                                height: scroller.cellWidth * 9 / 16
                            }
                        }
                    }
                }
                RowLayout {
                    objectName: "voice-room-pager"
                    visible: view.screen.pageCount > 1
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    KButton {
                        objectName: "voice-room-previous"
                        kind: "icon"
                        iconName: "chevron_left"
                        minHeight: view.compact ? 44 : 40
                        Layout.preferredWidth: view.compact ? 44 : 40
                        hoverLabel: VoiceTexts.previousPage
                        enabled: view.screen.pageShown > 0
                        onClicked: view.screen.previousPage()
                    }
                    KText {
                        objectName: "voice-room-page"
                        text: view.screen.pageLabel
                        color: Theme.colors.textMuted
                    }
                    KButton {
                        objectName: "voice-room-next"
                        kind: "icon"
                        iconName: "chevron_right"
                        minHeight: view.compact ? 44 : 40
                        Layout.preferredWidth: view.compact ? 44 : 40
                        hoverLabel: VoiceTexts.nextPage
                        enabled: view.screen.pageShown < view.screen.pageCount - 1
                        onClicked: view.screen.nextPage()
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "voice-room-foot"
            Layout.fillWidth: true
            Layout.leftMargin: view.compact ? 12 : 24
            Layout.rightMargin: view.compact ? 12 : 24
            Layout.topMargin: 6
            Layout.bottomMargin: view.compact ? 12 : 20
            spacing: 8

            KText {
                objectName: "voice-room-connecting"
                visible: view.screen.connecting
                Layout.alignment: Qt.AlignHCenter
                text: VoiceTexts.connecting
                color: Theme.colors.textMuted
            }
            RoomControlRow {
                visible: view.screen.inRoom
                Layout.fillWidth: true
                screen: view.screen
                compact: view.compact
            }
            Item {
                visible: !view.screen.inRoom
                Layout.fillWidth: true
                implicitHeight: join.implicitHeight
                KButton {
                    id: join
                    objectName: "voice-room-join"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: view.compact ? parent.width : implicitWidth
                    kind: "outlined"
                    iconName: "headphones"
                    text: view.screen.joinLabel
                    enabled: view.screen.joinEnabled
                    minHeight: view.compact ? 44 : 36
                    onClicked: view.screen.join()
                }
            }
            KText {
                objectName: "voice-room-join-line"
                visible: !view.screen.inRoom && text.length > 0
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.screen.joinLine
                color: view.screen.joinLineQuiet ? Theme.colors.textMuted : Theme.colors.dangerText
            }
        }
    }
}
