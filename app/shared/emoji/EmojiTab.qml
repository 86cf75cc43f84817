import QtQuick
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Emoji

// One group tab of the picker: an 18 px glyph in `accent` when active.
T.AbstractButton {
    id: tab
    property string section: ""
    property bool active: false
    readonly property string title: EmojiTexts["section_" + section] || section
    readonly property var glyphs: ({
        "recent": "schedule", "smileys_emotion": "sentiment_satisfied", "people_body": "person",
        "animals_nature": "eco", "food_drink": "local_cafe", "travel_places": "directions_car",
        "activities": "emoji_events", "objects": "lightbulb", "symbols": "emoji_symbols", "flags": "outlined_flag"
    })

    objectName: "emoji-group-" + section
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: 0
    Accessible.role: Accessible.PageTab
    Accessible.name: title
    Accessible.selected: active

    contentItem: KIcon {
        name: tab.glyphs[tab.section] || "radio_button_unchecked"
        size: 18
        color: tab.active ? Theme.colors.accent : Theme.colors.textFaint
    }
    ToolTipLabel {
        text: tab.title
        shown: tab.hovered && Design.hoverLabelsAvailable(tab)
    }
}
