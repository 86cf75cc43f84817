import QtQuick
import QtQuick.Layouts
import Kavru.Design
import Kavru.MediaViews

// Picked or pasted files before they are sent: one at a time, each with
// its own caption; files over their size cap are marked and left out.
// Enter sends (not with Shift, not while an input method composes).
FocusScope {
    id: page
    objectName: "media-preview"
    required property MediaPreviewFacade facade
    property var route: ({})
    focus: true

    readonly property bool captionShown: !facade.currentOverCap

    Binding { target: page.facade; property: "language"; value: Theme.language }

    function takeFocus() {
        if (page.captionShown) caption.forceActiveFocus()
        else page.forceActiveFocus()
    }
    function select(index) {
        page.facade.select(index)
        page.takeFocus()
    }
    Component.onCompleted: Qt.callLater(page.takeFocus)

    // Each item keeps its own caption: the field shows the current one's.
    Connections {
        target: page.facade
        function onCurrentChanged() { caption.text = page.facade.caption }
    }

    Keys.onPressed: (event) => {
        if (page.facade.keySends(event.key, event.modifiers, caption.inputMethodComposing)) {
            page.facade.send()
            event.accepted = true
        }
    }
    Keys.onEscapePressed: page.facade.discard()

    Rectangle { anchors.fill: parent; color: "black" }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        MediaViewerBar {
            Layout.fillWidth: true
            title: page.facade.title
            black: true
            leadingIcon: "close"
            leadingLabel: MediaViewsTexts.discard
            leadingName: "media-preview-back"
            onLeadingClicked: page.facade.discard()
        }

        Item {
            id: stage
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Over the cap: the warning and the limit.
            Column {
                objectName: "media-preview-overcap"
                visible: page.facade.currentOverCap
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 16
                KIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "warning"
                    size: 64
                    color: "#F4BE4E"
                }
                KText {
                    objectName: "media-preview-overcap-line"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.facade.overCapLine
                    color: "white"
                    font.family: Theme.bodyFamily
                    font.pixelSize: 15
                }
            }

            EncodedImage {
                id: picture
                objectName: "media-preview-image"
                anchors.fill: parent
                anchors.margins: 16
                visible: !page.facade.currentOverCap && page.facade.currentKind === "image" && !failed
                preview: page.facade.currentKind === "image" && !page.facade.currentOverCap ? page.facade : null
                index: page.facade.currentIndex
                Accessible.role: Accessible.Graphic
                Accessible.name: page.facade.title
            }

            // Anything that is not a picture (or a picture that does not decode).
            Column {
                objectName: "media-preview-file"
                visible: !page.facade.currentOverCap && (page.facade.currentKind !== "image" || picture.failed)
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 12
                KIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: page.facade.currentKind === "video" ? "play_circle" : "description"
                    size: 72
                    color: "white"
                }
                KText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideMiddle
                    text: page.facade.title
                    color: "white"
                    font.family: Theme.bodyFamily
                    font.pixelSize: 15
                }
                KText {
                    objectName: "media-preview-file-size"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.facade.sizeText
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFamily
                    font.pixelSize: 13
                }
            }
        }

        ListView {
            id: strip
            objectName: "media-preview-filmstrip"
            visible: page.facade.count >= 2
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 72 : 0
            orientation: ListView.Horizontal
            spacing: 8
            leftMargin: 16
            rightMargin: 16
            topMargin: 8
            model: page.facade.thumbs
            delegate: Rectangle {
                id: thumb
                required property int itemIndex
                required property string name
                required property string kind
                required property bool overCap
                required property string label
                required property bool current
                objectName: "media-preview-thumb-" + itemIndex
                width: 56
                height: 56
                radius: 8
                color: "#202020"
                border.width: current ? 2 : 1
                border.color: current ? Theme.colors.accent : Qt.rgba(1, 1, 1, 0.2)
                clip: true
                Accessible.role: Accessible.Button
                Accessible.name: label
                Accessible.selected: current
                Accessible.onPressAction: page.select(itemIndex)

                EncodedImage {
                    id: thumbPicture
                    anchors.fill: parent
                    anchors.margins: thumb.border.width
                    visible: thumb.kind === "image" && !thumb.overCap && !failed
                    cover: true
                    preview: thumb.kind === "image" && !thumb.overCap ? page.facade : null
                    index: thumb.itemIndex
                }
                KIcon {
                    anchors.centerIn: parent
                    visible: !thumbPicture.visible
                    size: 26
                    name: thumb.overCap ? "warning" : thumb.kind === "video" ? "play_circle" : "description"
                    color: thumb.overCap ? "#F4BE4E" : "white"
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.select(thumb.itemIndex)
                }
            }
        }

        Rectangle {
            objectName: "media-preview-community-notice"
            visible: page.facade.community
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 32 : 0
            color: "#141414"
            Row {
                anchors.centerIn: parent
                spacing: 6
                KIcon { name: "lock"; size: 14; color: Qt.rgba(1, 1, 1, 0.7); anchors.verticalCenter: parent.verticalCenter }
                KText {
                    text: MediaViewsTexts.communityNotice
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFamily
                    font.pixelSize: 13
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: page.captionShown ? Math.min(Math.max(40, caption.contentHeight + 20), 4 * 20 + 20) : 40
                color: page.captionShown ? Theme.colors.surface : "transparent"
                radius: 8
                border.width: page.captionShown ? (caption.activeFocus ? 2 : 1) : 0
                border.color: caption.activeFocus ? Theme.colors.accent : Theme.colors.border
                objectName: page.captionShown ? "media-preview-caption-frame" : "media-preview-caption-disabled"

                TextEdit {
                    id: caption
                    objectName: "media-preview-caption"
                    visible: page.captionShown
                    enabled: page.captionShown
                    anchors.fill: parent
                    anchors.margins: 10
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    color: Theme.colors.text
                    selectionColor: Theme.colors.accentSoft
                    selectByMouse: true
                    font.family: Theme.bodyFamily
                    font.pixelSize: 15
                    Component.onCompleted: text = page.facade.caption
                    onTextChanged: if (page.captionShown && text !== page.facade.caption) page.facade.setCaption(text)
                    Accessible.role: Accessible.EditableText
                    Accessible.name: MediaViewsTexts.addCaption
                    // Enter sends from the field too; Shift+Enter is a new line.
                    Keys.onPressed: (event) => {
                        if (page.facade.keySends(event.key, event.modifiers, caption.inputMethodComposing)) {
                            page.facade.send()
                            event.accepted = true
                        }
                    }

                    KText {
                        visible: caption.text.length === 0 && caption.preeditText.length === 0
                        text: MediaViewsTexts.addCaption
                        color: Theme.colors.textMuted
                        font: caption.font
                    }
                }
            }

            KButton {
                objectName: "media-preview-send"
                kind: "icon"
                iconName: "send"
                foreground: enabled ? Theme.colors.onAccent : Qt.rgba(1, 1, 1, 0.4)
                hoverLabel: MediaViewsTexts.send
                enabled: page.facade.hasSendable
                background: Rectangle { radius: 20; implicitWidth: 40; implicitHeight: 40; color: Theme.colors.accent; opacity: parent.enabled ? 1 : 0.45 }
                onClicked: page.facade.send()
            }
        }
    }
}
