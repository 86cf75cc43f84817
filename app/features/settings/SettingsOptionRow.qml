import QtQuick
import Kavru.Design
import Kavru.Settings

// One choice of an option page: its icon (accent when current), label and
// description, and the check mark on the current choice.
DesignRow {
    id: row
    property var option: ({})
    property bool current: false
    objectName: option.key || ""
    title: option.label || ""
    subtitle: option.description || ""
    selected: current
    leading: (option.icon || "") === "" ? null : iconComponent
    trailing: current ? checkComponent : null

    Component {
        id: iconComponent
        KIcon {
            name: row.option.icon
            size: 22
            color: row.current ? Theme.colors.accent : Theme.colors.textMuted
        }
    }
    Component {
        id: checkComponent
        KIcon {
            objectName: "settings-option-check"
            name: "check"
            size: 20
            color: Theme.colors.accent
            Accessible.ignored: false
            Accessible.name: SettingsTexts.selected
        }
    }
}
