import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Servers

// "/servers/{id}/roles": the ladder from the top with the everyone role at
// its foot; from 720 wide the selected role's form beside it, narrower the
// form over the ladder. Rows are moved by their handle.
Rectangle {
    id: page
    objectName: "roles-page"
    required property ServerRolesFacade facade
    property var route: null
    readonly property bool twoPanes: width >= 720
    readonly property bool compact: Design.isCompact(width, height)
    readonly property Flickable primaryFlickable: ladder
    readonly property int rowHeight: compact ? 60 : 52
    color: Theme.colors.canvas

    Component.onCompleted: Qt.callLater(() => { if (page.facade) page.facade.load() })

    Connections {
        target: page.facade
        function onToast(text) { Surfaces.showToast(page, text, true) }
    }

    function askDelete(row) {
        const facade = page.facade
        Surfaces.showConfirm(page, ServersTexts.deleteRole, facade.deleteMessage(row.id), ServersTexts.deleteRole,
                             { cancelLabel: ServersTexts.cancel, confirmKey: "delete-role-confirm" },
                             function(confirmed) { if (confirmed && facade) facade.deleteRole(row.id) })
    }
    function verbsOf(row) {
        const verbs = [{ label: row.readOnly ? ServersTexts.viewRole : ServersTexts.editRole,
                         icon: row.readOnly ? "visibility" : "edit", key: "role-open-" + row.id,
                         action: () => page.facade.openRole(row.id) }]
        if (row.deletable)
            verbs.push({ label: ServersTexts.deleteRole, icon: "delete", key: "role-delete-" + row.id,
                         destructive: true, action: () => page.askDelete(row) })
        return verbs
    }

    Item {
        id: ladderPane
        width: page.twoPanes ? 240 : page.width
        height: page.height
        visible: page.twoPanes || page.facade.selection.length === 0

        PaneHeader {
            id: header
            width: parent.width
            compact: page.twoPanes
            title: ServersTexts.roles
            subtitle: page.facade.serverName
            scrollSource: ladder
            backButton: Component {
                KButton {
                    objectName: "roles-page-back"
                    kind: "icon"
                    iconName: "chevron_left"
                    hoverLabel: ShellTexts.back
                    onClicked: page.facade.back()
                }
            }
            HeaderAction {
                objectName: "new-role"
                visible: page.facade.status === "ready"
                enabled: !page.facade.saving
                iconName: "add"
                label: ServersTexts.newRole
                callback: function () { page.facade.newRole() }
            }
        }

        SkeletonRows {
            objectName: "roles-skeleton"
            visible: page.facade.status === "loading"
            y: header.height
            width: parent.width
            count: page.compact ? 4 : 6
            dense: !page.compact
        }

        EmptyState {
            objectName: "roles-error"
            visible: page.facade.status === "error"
            y: header.height
            width: parent.width
            height: parent.height - y
            title: ServersTexts.couldNotLoad
            body: page.facade.errorText
            KButton {
                objectName: "roles-retry"
                kind: "outlined"
                text: ServersTexts.retry
                onClicked: page.facade.retry()
            }
        }

        ListView {
            id: ladder
            objectName: "roles-ladder"
            visible: page.facade.status === "ready"
            y: header.height
            width: parent.width
            height: parent.height - y
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: page.facade.rows
            delegate: RoleLadderRow {
                required property var modelData
                required property int index
                width: ListView.view.width
                height: page.rowHeight
                row: modelData
                verbs: page.verbsOf(modelData)
                selected: page.twoPanes && modelData.selected
                onOpened: page.facade.openRole(modelData.id)
                onDropped: (steps) => page.facade.moveRole(index, steps > 0 ? index + steps + 1 : index + steps)
            }
            footer: RoleLadderRow {
                width: ladder.width
                height: visible ? page.rowHeight : 0
                visible: page.facade.everyoneRow.id !== undefined
                row: page.facade.everyoneRow
                verbs: visible ? page.verbsOf(page.facade.everyoneRow) : []
                selected: page.twoPanes && !!page.facade.everyoneRow.selected
                objectName: "role-row-everyone"
                onOpened: page.facade.openRole(page.facade.everyoneRow.id)
            }
        }

        Rectangle {
            visible: page.twoPanes
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.colors.border
        }
    }

    Item {
        id: detail
        objectName: page.facade.formKey.length > 0 ? page.facade.formKey : "role-detail-none"
        visible: page.twoPanes || page.facade.selection.length > 0
        x: page.twoPanes ? ladderPane.width : 0
        width: page.width - x
        height: page.height

        StyledText {
            objectName: "roles-pick"
            visible: page.twoPanes && !page.facade.form
            anchors.centerIn: parent
            color: Theme.colors.textMuted
            text: ServersTexts.pickRole
        }
        Loader {
            anchors.fill: parent
            active: !!page.facade.form
            sourceComponent: RoleFormBody {
                form: page.facade.form
                dense: page.twoPanes
                backButton: page.twoPanes ? null : formBack
            }
        }
        Component {
            id: formBack
            KButton {
                objectName: "role-form-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ShellTexts.back
                onClicked: page.facade.clearSelection()
            }
        }
    }
}
