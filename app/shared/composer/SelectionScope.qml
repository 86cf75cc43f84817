import QtQuick
import QtQuick.Window
import Kavru.Design
import Kavru.Composer

// Row multi-selection over a list: the controller (made and disposed by the
// owner), the selectable ids in display order, and the keys: Control+A (or
// Command+A) selects every row unless a text field has the focus, Escape
// clears a selection that is not empty. A key the scope does not use goes on
// to the enclosing handlers. A selection click moves the focus to the scope,
// so the keys work right after it.
FocusScope {
    id: scope
    objectName: "selection-scope"
    required property SelectionController controller
    property var items: []
    activeFocusOnTab: false

    // A click on a selectable row: a selection gesture (Shift: a range;
    // the primary modifier: a toggle) or else the row's plain tap.
    function click(id, modifiers, plainTap) {
        const shift = (modifiers & Qt.ShiftModifier) !== 0
        if (controller.handleClick(id, items, shift, Design.primaryModifierHeld(modifiers))) {
            if (!scope.activeFocus)
                scope.forceActiveFocus(Qt.MouseFocusReason)
            return
        }
        if (typeof plainTap === "function")
            plainTap()
    }

    Keys.onPressed: (event) => {
        event.accepted = scope.controller.handleKey(event.key, event.modifiers, scope.items,
                                                    Design.isEditableText(scope.Window.activeFocusItem))
    }
}
