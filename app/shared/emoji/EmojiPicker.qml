import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Emoji

// The emoji picker: search field and tone button, the tone row or the group
// tabs, the grid of emoji in rows of one height, and (medium) a preview.
// Emits picked(emoji) with the chosen emoji in the current tone; inside a
// popover or sheet opened by Emoji.showEmojiPicker it also closes that.
FocusScope {
    id: picker
    objectName: "emoji-picker"

    // Set by a sheet that hosts the picker.
    property var host: null
    // Compact windows: larger cells, no focus, no preview, no active tint.
    // Both follow the picker's window; a host placing it may set them.
    property bool compact: Window.window ? Design.isCompact(Window.width, Window.height) : false
    property real windowHeight: Window.height > 0 ? Window.height : 800
    property EmojiPickerFacade facade: emojiSource.makePicker(picker)
    readonly property real extent: facade.cellExtent
    readonly property alias searchField: search
    readonly property alias grid: list

    EmojiSource { id: emojiSource }

    signal picked(string emoji)

    implicitWidth: 352
    implicitHeight: facade.pickerHeight(compact, windowHeight, Qt.inputMethod.keyboardRectangle.height)

    function jumpTo(section) {
        const row = facade.headingRow(section)
        if (row < 0 || !list.visible || list.height <= 0)
            return
        const end = Math.max(0, list.contentHeight - list.height)
        list.contentY = list.originY + Math.min(row * extent, end)
        facade.jumpedTo(section)
    }
    function reveal(row) {
        const offset = facade.revealOffset(row, list.contentY - list.originY, list.height)
        if (offset >= 0)
            list.contentY = list.originY + offset
    }

    Binding { target: picker.facade; property: "objectName"; value: "emoji-picker-facade" }
    Component.onCompleted: {
        facade.setLanguage(Theme.language)
        if (!compact)
            search.forceActiveFocus(Qt.PopupFocusReason)
    }
    Connections {
        target: Theme
        function onLanguageChanged() { picker.facade.setLanguage(Theme.language) }
    }
    Connections {
        target: picker.facade
        function onPicked(emoji) {
            picker.picked(emoji)
            if (picker.host)
                picker.host.finish(emoji)
            else
                Surfaces.closePopover(picker, emoji)
        }
    }

    Column {
        anchors.fill: parent

        // Header: search field, 4 px, tone button.
        Item {
            width: parent.width
            height: 12 + 36 + 6
            T.TextField {
                id: search
                objectName: "emoji-search"
                x: 12
                y: 12
                width: parent.width - 12 - 6 - 4 - toneButton.width
                height: 36
                leftPadding: 8 + 18 + 6
                rightPadding: 8
                focus: !picker.compact
                activeFocusOnTab: true
                color: Theme.colors.text
                selectionColor: Theme.colors.accentSoft
                selectedTextColor: Theme.colors.text
                font.family: Theme.bodyFamily
                font.pixelSize: 14
                verticalAlignment: TextInput.AlignVCenter
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                selectByMouse: true
                onTextChanged: {
                    picker.facade.setQuery(text)
                    list.contentY = list.originY
                }
                Keys.onPressed: (event) => {
                    if (picker.compact)
                        return
                    const outcome = picker.facade.key(event.key, event.isAutoRepeat, search.preeditText.length > 0)
                    if (outcome.consumed) {
                        event.accepted = true
                        if (outcome.revealRow >= 0)
                            picker.reveal(outcome.revealRow)
                    }
                }
                KIcon {
                    name: "search"
                    size: 18
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.colors.textMuted
                }
                StyledText {
                    visible: search.text.length === 0 && !search.preeditText
                    x: search.leftPadding
                    width: search.width - search.leftPadding - search.rightPadding
                    anchors.verticalCenter: parent.verticalCenter
                    text: EmojiTexts.searchEmoji
                    textStyle: "bodyDense"
                    color: Theme.colors.textMuted
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: 8
                    color: Theme.colors.surface
                    border.width: search.activeFocus ? 2 : 1
                    border.color: search.activeFocus ? Theme.colors.accent : Theme.colors.border
                }
            }
            EmojiGlyphButton {
                id: toneButton
                objectName: "emoji-tone"
                x: parent.width - 6 - width
                y: 12
                width: 36
                height: 36
                glyph: picker.facade.toneHand
                glyphSize: 20
                selected: picker.facade.toneRowOpen
                hoverLabel: EmojiTexts.skinTone
                onClicked: picker.facade.toggleToneRow()
            }
        }

        // The tone row while open, else the tabs outside a search.
        Item {
            id: toneRow
            visible: picker.facade.toneRowOpen
            width: parent.width
            height: visible ? 40 : 0
            Row {
                anchors.fill: parent
                Repeater {
                    model: picker.facade.tones
                    EmojiGlyphButton {
                        required property var modelData
                        objectName: "emoji-tone-" + modelData.name
                        width: toneRow.width / 6
                        height: 40
                        glyph: modelData.hand
                        glyphSize: 22
                        selected: modelData.current
                        hoverLabel: EmojiTexts["tone_" + modelData.name]
                        onClicked: picker.facade.chooseTone(modelData.name)
                    }
                }
            }
        }
        Item {
            id: tabBar
            objectName: "emoji-tabs"
            visible: !picker.facade.toneRowOpen && !picker.facade.searching && picker.facade.hasCatalogue
            width: parent.width
            height: visible ? 36 : 0
            Row {
                x: 6
                width: parent.width - 12
                height: parent.height - 1
                Repeater {
                    id: tabs
                    model: picker.facade.tabs
                    EmojiTab {
                        required property string modelData
                        width: tabBar.width > 12 ? (tabBar.width - 12) / Math.max(1, tabs.count) : 0
                        height: 35
                        section: modelData
                        active: picker.facade.activeSection === modelData
                        onClicked: picker.jumpTo(modelData)
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.colors.border
            }
        }

        // The body: the grid, or the empty text, and (medium) the preview.
        Item {
            id: body
            width: parent.width
            height: picker.height - y
            onWidthChanged: picker.facade.setGeometry(width, picker.compact)
            Component.onCompleted: picker.facade.setGeometry(width, picker.compact)
            Connections {
                target: picker
                function onCompactChanged() { picker.facade.setGeometry(body.width, picker.compact) }
            }
            readonly property bool hasEntries: picker.facade.entryCount > 0
            readonly property bool previewShown: !picker.compact && hasEntries

            StyledText {
                objectName: "emoji-empty"
                visible: picker.facade.hasCatalogue && !body.hasEntries
                anchors.centerIn: parent
                text: EmojiTexts.noEmojiFound
                textStyle: "bodyDense"
                color: Theme.colors.textMuted
            }

            ListView {
                id: list
                objectName: "emoji-grid"
                visible: body.hasEntries
                x: 8
                width: parent.width - 16
                height: parent.height - (body.previewShown ? 44 : 0)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: picker.facade.rows
                reuseItems: true
                cacheBuffer: picker.extent * 4
                onContentYChanged: if (!picker.facade.searching) picker.facade.scrolledTo(contentY - originY)
                delegate: Item {
                    id: rowItem
                    required property var modelData
                    required property int index
                    width: list.width
                    height: picker.extent
                    StyledText {
                        visible: rowItem.modelData.heading !== undefined
                        x: 4
                        width: parent.width - 4
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 6
                        text: visible ? Design.upperFor(EmojiTexts["section_" + rowItem.modelData.heading]
                                                        || rowItem.modelData.heading, Theme.language) : ""
                        textStyle: "overline"
                        color: Theme.colors.textFaint
                        elide: Text.ElideRight
                        Accessible.name: visible ? (EmojiTexts["section_" + rowItem.modelData.heading]
                                                    || rowItem.modelData.heading) : ""
                    }
                    Row {
                        visible: rowItem.modelData.cells !== undefined
                        Repeater {
                            model: rowItem.modelData.cells || []
                            EmojiCell {
                                required property var modelData
                                width: picker.facade.cellWidth
                                height: picker.extent
                                text: modelData.text
                                name: modelData.name
                                glyphSize: picker.facade.glyphSize
                                active: !picker.compact && picker.facade.activeIndex === modelData.index
                                onEntered: if (!picker.compact) picker.facade.activate(modelData.index)
                                onClicked: picker.facade.pick(modelData.index)
                            }
                        }
                    }
                }
                T.ScrollBar.vertical: DesignScrollBar {}
            }

            Item {
                objectName: "emoji-preview"
                visible: body.previewShown
                anchors.bottom: parent.bottom
                width: parent.width
                height: 44
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.colors.border
                }
                EmojiText {
                    id: previewGlyph
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: picker.facade.activeText
                    textFormat: Text.PlainText
                    font.pixelSize: 24
                }
                StyledText {
                    objectName: "emoji-preview-name"
                    x: previewGlyph.x + previewGlyph.width + 8
                    width: parent.width - x - 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: picker.facade.activeName
                    textStyle: "bodyDense"
                    color: Theme.colors.textMuted
                    elide: Text.ElideRight
                }
            }
        }
    }
}
