import QtQuick
import Kavru.Design
import Kavru.Settings

// The system choice, English and Turkish; a tap stores the tapped choice.
Column {
    id: body
    objectName: "language-settings-body"
    required property PreferenceBodyFacade facade
    topPadding: 8
    Repeater {
        model: body.facade.languageOptions
        SettingsOptionRow {
            required property var modelData
            width: body.width
            option: modelData
            current: body.facade.languageChoice === modelData.name
            tapAction: function () { body.facade.chooseLanguage(modelData.name) }
        }
    }
}
