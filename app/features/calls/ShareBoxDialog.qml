import QtQuick
import Kavru.Design
import Kavru.Calls

// The screen-share box's content: the screens to pick from, the quality,
// the refusal line and the buttons. It follows its facade and closes its
// dialog once the facade says so (a share started, Cancel, Stop).
FocusScope {
    id: body
    objectName: "share-box"
    property var host: null
    required property ShareBoxFacade box
    readonly property real gridRoom: Math.max(120, (host ? host.windowHeight - 48 : 100000) - fixed.implicitHeight - 32)

    implicitWidth: 560
    implicitHeight: column.implicitHeight + 32
    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: box.title

    readonly property bool closed: box.closed
    onClosedChanged: if (closed && host) host.finish(undefined)

    Column {
        id: column
        x: 16
        y: 16
        width: body.width - 32
        spacing: 12

        StyledText {
            objectName: "share-box-title"
            width: parent.width
            text: body.box.title
            textStyle: "heading"
            elide: Text.ElideRight
        }

        Flickable {
            id: scroller
            objectName: "share-box-sources"
            width: parent.width
            height: Math.min(contentHeight, body.gridRoom)
            contentHeight: grid.height
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds

            KBusyIndicator {
                objectName: "share-box-listing"
                visible: body.box.sources.length === 0
                x: (parent.width - width) / 2
                y: 24
            }
            Item {
                visible: body.box.sources.length === 0
                width: 1
                height: 80
            }
            Grid {
                id: grid
                columns: 2
                spacing: 8
                width: parent.width
                height: body.box.sources.length === 0 ? 80 : implicitHeight
                readonly property real tileWidth: (width - spacing) / 2
                Repeater {
                    model: body.box.sources
                    delegate: Rectangle {
                        id: tile
                        required property var modelData
                        objectName: "share-box-source-" + modelData.id
                        width: grid.tileWidth
                        height: width / 1.5
                        radius: 8
                        color: Theme.colors.surface
                        border.width: modelData.picked ? 2 : 1
                        border.color: modelData.picked ? Theme.colors.accent : Theme.colors.border
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.caption
                        Accessible.selected: modelData.picked

                        Item {
                            id: picture
                            x: 6
                            y: 6
                            width: parent.width - 12
                            height: parent.height - 12 - caption.height - 4
                            ShareThumbnail {
                                id: thumbnail
                                objectName: "share-box-thumbnail"
                                anchors.fill: parent
                                box: body.box
                                sourceId: tile.modelData.id
                            }
                            KIcon {
                                anchors.centerIn: parent
                                visible: !thumbnail.shown
                                name: "desktop_windows"
                                size: 32
                            }
                        }
                        StyledText {
                            id: caption
                            x: 6
                            width: parent.width - 12
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 6
                            text: tile.modelData.caption
                            textStyle: "small"
                            color: Theme.colors.textMuted
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Rectangle {
                            visible: tile.modelData.picked
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 6
                            width: 18
                            height: 18
                            radius: 9
                            color: Theme.colors.accent
                            Accessible.role: Accessible.StaticText
                            Accessible.name: CallsTexts.selected
                            KIcon {
                                anchors.centerIn: parent
                                name: "check"
                                size: 14
                                color: Theme.colors.onAccent
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: body.box.pick(tile.modelData.id)
                        }
                    }
                }
            }
        }

        Column {
            id: fixed
            width: parent.width
            spacing: 12

            Flow {
                id: quality
                objectName: "share-box-quality"
                width: parent.width
                spacing: 8
                Column {
                    id: qualityLabel
                    // Pushes the choice to the right edge while both fit on one line.
                    readonly property real room: quality.width - qualityChoice.implicitWidth - 8
                    width: Math.max(implicitWidth, room)
                    StyledText {
                        text: CallsTexts.quality
                        textStyle: "body"
                    }
                    StyledText {
                        objectName: "share-box-quality-line"
                        text: body.box.qualityLine
                        textStyle: "small"
                        color: Theme.colors.textMuted
                    }
                }
                SegmentedControl {
                    id: qualityChoice
                    objectName: "share-box-quality-choice"
                    options: [
                        { value: "clear", label: CallsTexts.qualityClear, key: "share-quality-clear" },
                        { value: "smooth", label: CallsTexts.qualitySmooth, key: "share-quality-smooth" },
                        { value: "clearAndSmooth", label: CallsTexts.qualityClearAndSmooth, key: "share-quality-clearAndSmooth" },
                    ]
                    selectedValue: body.box.qualityName
                    changeAction: body.box.qualityEnabled ? function (value) { body.box.chooseQuality(value) } : null
                }
            }

            StyledText {
                objectName: "share-box-refusal"
                visible: text.length > 0
                width: parent.width
                text: body.box.refusal
                textStyle: "small"
                color: Theme.colors.dangerText
                wrapMode: Text.Wrap
            }

            Row {
                anchors.right: parent.right
                spacing: 8
                KButton {
                    objectName: body.box.secondaryStops ? "share-box-stop" : "share-box-cancel"
                    kind: body.box.secondaryStops ? "danger" : "outlined"
                    text: body.box.secondaryText
                    enabled: body.box.secondaryEnabled
                    onClicked: body.box.secondary()
                }
                KButton {
                    objectName: "share-box-primary"
                    kind: "filled"
                    text: body.box.primaryText
                    enabled: body.box.primaryEnabled
                    onClicked: body.box.primary()
                }
            }
        }
    }
}
