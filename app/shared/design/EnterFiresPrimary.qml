import QtQuick
import Kavru.Design

// Lets Enter (or keypad Enter), without modifiers, run a dialog's primary
// action while `canFire()` is true and the focus is not in a text field.
FocusScope {
    id: scope
    property var canFire: function() { return false }
    property var primaryAction: function() {}

    Keys.onPressed: (event) => {
        const focusItem = scope.Window.activeFocusItem
        if (Design.enterFires(event.key, event.modifiers, scope.canFire(), focusItem)) {
            scope.primaryAction()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }
}
