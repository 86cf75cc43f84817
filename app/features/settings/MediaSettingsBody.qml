import QtQuick
import Kavru.Design
import Kavru.Settings

// When originals download by themselves, and the note that thumbnails
// always arrive.
Column {
    id: body
    objectName: "media-settings-body"
    required property PreferenceBodyFacade facade
    topPadding: 8
    StyledText {
        x: 16
        width: body.width - 32
        topPadding: 8
        bottomPadding: 8
        wrapMode: Text.Wrap
        font.weight: Font.DemiBold
        text: SettingsTexts.mediaHeading
    }
    Repeater {
        model: body.facade.mediaOptions
        SettingsOptionRow {
            required property var modelData
            width: body.width
            option: modelData
            current: body.facade.autoDownload === modelData.name
            tapAction: function () { body.facade.chooseAutoDownload(modelData.name) }
        }
    }
    StyledText {
        objectName: "media-settings-note"
        x: 16
        width: body.width - 32
        topPadding: 12
        wrapMode: Text.Wrap
        textStyle: "bodyDense"
        color: Theme.colors.textMuted
        text: SettingsTexts.mediaNote
    }
}
