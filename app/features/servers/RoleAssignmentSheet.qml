import QtQuick
import Kavru.Design
import Kavru.Servers

// One member's roles: a check row per role the user may hand out; the
// ticks follow the members as they are read again.
FocusScope {
    id: sheet
    objectName: "role-assignment-sheet"
    property var host: null
    property var facade: null
    property string userId: ""
    property var rows: []
    property string title: ""
    implicitWidth: 380
    implicitHeight: column.implicitHeight + 24

    function refresh() {
        if (!sheet.facade) return
        sheet.rows = sheet.facade.roleRows(sheet.userId)
        sheet.title = sheet.facade.roleSheetTitle(sheet.userId)
    }
    Component.onCompleted: refresh()
    Connections {
        target: sheet.facade
        function onStateChanged() { sheet.refresh() }
    }

    Column {
        id: column
        width: sheet.width
        topPadding: 16
        StyledText {
            x: 24
            width: parent.width - 48
            textStyle: "dialogTitle"
            elide: Text.ElideRight
            text: sheet.title
        }
        Item { width: 1; height: 12 }
        KDivider { width: parent.width }
        StyledText {
            visible: sheet.rows.length === 0
            x: 24
            topPadding: 12
            width: parent.width - 48
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: ServersTexts.noAssignableRoles
        }
        Repeater {
            model: sheet.rows
            delegate: Item {
                id: roleRow
                required property var modelData
                objectName: "assign-" + modelData.id
                width: column.width
                height: 48
                Accessible.role: Accessible.CheckBox
                Accessible.name: modelData.name
                Accessible.checked: modelData.held
                KCheckBox {
                    id: tick
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    checked: roleRow.modelData.held
                    onToggled: {
                        const wanted = checked
                        checked = Qt.binding(() => roleRow.modelData.held)
                        sheet.facade.setRole(sheet.userId, roleRow.modelData.id, wanted)
                    }
                }
                StyledText {
                    anchors.left: tick.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    color: roleRow.modelData.color.length > 0 ? roleRow.modelData.color : Theme.colors.text
                    text: roleRow.modelData.name
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.leftMargin: tick.x + tick.width
                    onClicked: sheet.facade.setRole(sheet.userId, roleRow.modelData.id, !roleRow.modelData.held)
                }
            }
        }
    }
}
