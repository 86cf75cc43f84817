import QtQuick
import QtTest
import Kavru.Composer

// Row multi-selection as a person uses it: Control-click toggles, Shift-click
// adds a range, a plain click runs the row, Control+A selects all unless a
// text field has the focus, Escape clears and is not consumed when nothing is
// selected.
Item {
    id: root
    width: 400
    height: 400
    property var opened: []
    property int escapesAbove: 0

    Keys.onEscapePressed: root.escapesAbove += 1

    SelectionScope {
        id: scope
        width: 400
        height: 400
        controller: SelectionController { limit: 5 }
        items: ["a", "b", "c", "d", "e", "f", "g", "h"]
        Column {
            Repeater {
                model: scope.items
                SelectableRow {
                    id: row
                    objectName: "row-" + modelData
                    width: 200
                    height: 30
                    rowId: modelData
                    plainTap: function() { root.opened = root.opened.concat([row.rowId]) }
                    MouseArea { anchors.fill: parent; onClicked: (mouse) => row.tap(mouse.modifiers) }
                }
            }
            TextInput { id: search; objectName: "search"; width: 200; height: 30 }
        }
    }

    TestCase {
        name: "SelectionScope"
        when: windowShown

        function row(id) { return findChild(scope, "row-" + id) }

        function test_clicksKeysAndTheLimit() {
            root.forceActiveFocus()
            mouseClick(row("b"))
            compare(root.opened, ["b"], "a plain click opens the row")
            mouseClick(row("b"), 5, 5, Qt.LeftButton, Qt.ControlModifier)
            verify(row("b").selected)
            verify(scope.activeFocus, "a selection click moves the focus to the scope")
            mouseClick(row("h"), 5, 5, Qt.LeftButton, Qt.ShiftModifier)
            compare(scope.controller.selected, ["b", "c", "d", "e", "f"], "the range stops at the limit")
            mouseClick(row("a"))
            compare(root.opened, ["b", "a"], "a plain click still opens while rows are selected")

            keyClick(Qt.Key_Escape)
            compare(scope.controller.count, 0)
            compare(root.escapesAbove, 0)
            keyClick(Qt.Key_Escape)
            compare(root.escapesAbove, 1, "an empty selection leaves Escape to the handlers above")

            search.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            compare(scope.controller.count, 0, "Control+A belongs to the focused text field")
            search.focus = false
            scope.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            compare(scope.controller.count, 5)
        }
    }
}
