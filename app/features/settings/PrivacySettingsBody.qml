import QtQuick
import Kavru.Design
import Kavru.Settings

// The read-receipts switch: it shows the new position at once.
Column {
    id: body
    objectName: "privacy-settings-body"
    required property PreferenceBodyFacade facade
    topPadding: 8
    DesignRow {
        id: row
        width: body.width
        title: SettingsTexts.readReceipts
        subtitle: SettingsTexts.readReceiptsNote
        tapAction: function () { body.facade.setReadReceipts(!body.facade.readReceipts) }
        trailing: Component {
            KSwitch {
                objectName: "read_receipts_switch"
                checked: body.facade.readReceipts
                Accessible.name: SettingsTexts.readReceipts
                onToggled: body.facade.setReadReceipts(checked)
            }
        }
    }
}
