import QtQuick
import Kavru.Design
import Kavru.Settings

// The theme modes; a tap stores the tapped mode.
Column {
    id: body
    objectName: "appearance-settings-body"
    required property PreferenceBodyFacade facade
    topPadding: 8
    Repeater {
        model: body.facade.themeOptions
        SettingsOptionRow {
            required property var modelData
            width: body.width
            option: modelData
            current: body.facade.themeMode === modelData.name
            tapAction: function () { body.facade.chooseTheme(modelData.name) }
        }
    }
}
