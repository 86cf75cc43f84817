import QtQuick
import Kavru.Composer

// One row taking part in the nearest SelectionScope: `selected` follows the
// scope's controller, and the row calls `tap(modifiers)` for its clicks.
// Without a scope (or for a plain click) the row's own `plainTap` runs.
Item {
    id: row
    property string rowId: ""
    property var plainTap: null
    readonly property Item scope: {
        for (let i = row.parent; i; i = i.parent) {
            if (i.objectName === "selection-scope")
                return i
        }
        return null
    }
    readonly property bool selected: scope !== null && scope.controller.count >= 0 && scope.controller.contains(rowId)

    function tap(modifiers) {
        if (scope)
            scope.click(rowId, modifiers, plainTap)
        else if (typeof plainTap === "function")
            plainTap()
    }
}
