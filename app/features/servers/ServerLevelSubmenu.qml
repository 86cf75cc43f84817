import QtQuick
import Kavru.Design
import Kavru.Servers

// One opening of a server's "Notifications" submenu: the levels as verbs,
// the current one ticked once the service has answered; a failed save is
// toasted over `context` while it is there.
QtObject {
    id: submenu
    required property ServerLevelMenuFacade levels
    property Item context: null
    readonly property var verbs: levels.rows.map(row => ({
        label: row.label, subtitle: row.subtitle, key: row.key, icon: "check", ticked: row.ticked,
        action: () => submenu.levels.choose(row.choice)
    }))
    readonly property Connections failures: Connections {
        target: submenu.levels
        function onSaveFailed(line) {
            if (submenu.context && submenu.context.parent !== null)
                Surfaces.showToast(submenu.context, line, true)
        }
    }
}
