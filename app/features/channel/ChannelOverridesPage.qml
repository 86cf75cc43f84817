import QtQuick
import Kavru.Design
import Kavru.Channel

// A channel's exceptions to the server's role permissions: "Permissions"
// with "#" and the channel's name, the add button (only when something can
// be added; off while a save runs), then placeholder rows, the failure with
// "Retry", the empty state, or the exceptions with their summaries (a lock
// on those the user may only view). A row opens its exception's form; its
// menu edits or views it and removes it.
FocusScope {
    id: page
    objectName: "channel-overrides-page"
    required property ChannelOverridesFacade facade
    property Component backButton: null

    // The body asks for the exceptions once it is on screen.
    Component.onCompleted: Qt.callLater(() => { if (page.visible) page.facade.load() })

    function openForm(kind, id) {
        page.facade.edit(kind, id)
        return Surfaces.showDesignDialog(page, formComponent, { width: 480, scrollable: true, panelName: "override-form-panel" })
    }

    Component {
        id: formComponent
        ChannelOverrideForm { facade: page.facade }
    }

    PaneHeader {
        id: header
        objectName: "channel-overrides-header"
        width: parent.width
        title: ChannelListTexts.permissions
        subtitle: "#" + page.facade.channelName
        backButton: page.backButton
        scrollSource: rows
        HeaderAction {
            id: add
            objectName: "add-override"
            visible: page.facade.status === "ready" && page.facade.addable.length > 0
            enabled: !page.facade.saving
            iconName: "add"
            label: ChannelListTexts.addException
            callback: function () {
                const verbs = page.facade.addable.map(t => Object.assign({}, t, {
                    action: () => page.openForm(t.kind, t.id) }))
                const p = add.mapToItem(null, add.width / 2, add.height)
                Surfaces.showRowActions(add, verbs, { at: Surfaces.tapAnchor(add, Qt.point(p.x, p.y)) })
            }
        }
    }

    SkeletonRows {
        objectName: "channel-overrides-loading"
        visible: page.facade.status === "loading"
        y: header.height
        width: parent.width
        count: 4
        dense: true
    }

    EmptyState {
        objectName: "channel-overrides-failure"
        visible: page.facade.status === "error"
        y: header.height
        width: parent.width
        title: ChannelListTexts.couldNotLoad
        body: page.facade.failure
        KButton {
            objectName: "channel-overrides-retry"
            kind: "text"
            text: ChannelListTexts.retry
            onClicked: page.facade.load()
        }
    }

    EmptyState {
        objectName: "channel-overrides-empty"
        visible: page.facade.status === "ready" && page.facade.rows.length === 0
        y: header.height
        width: parent.width
        title: ChannelListTexts.noExceptions
        body: ChannelListTexts.noExceptionsBody
    }

    NoticeBar {
        id: actionFailure
        objectName: "channel-overrides-action-failure"
        visible: page.facade.actionFailure.length > 0
        y: header.height
        width: parent.width
        text: page.facade.actionFailure
    }

    ListView {
        id: rows
        objectName: "channel-overrides-list"
        visible: page.facade.status === "ready" && page.facade.rows.length > 0
        y: header.height + (actionFailure.visible ? actionFailure.height : 0)
        width: parent.width
        height: parent.height - y
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.facade.rows
        header: SectionLabel { width: ListView.view.width; text: ChannelListTexts.exceptions }
        footer: Item { width: 1; height: 32 }
        delegate: DesignRow {
            id: row
            required property var modelData
            objectName: modelData.key
            width: ListView.view.width
            dense: true
            title: modelData.label
            titleColor: modelData.color.length > 0 ? modelData.color : Theme.colors.text
            subtitle: modelData.summary
            tapAction: function () { page.openForm(row.modelData.kind, row.modelData.id) }
            actions: row.modelData.editable
                     ? [{ label: ChannelListTexts.editException, icon: "edit", key: "override-edit",
                          action: () => page.openForm(row.modelData.kind, row.modelData.id) },
                        { label: ChannelListTexts.removeException, icon: "delete", key: "override-remove",
                          destructive: true, action: () => page.facade.remove(row.modelData.kind, row.modelData.id) }]
                     : [{ label: ChannelListTexts.viewException, icon: "visibility", key: "override-view",
                          action: () => page.openForm(row.modelData.kind, row.modelData.id) }]
            leading: Component {
                KIcon { size: 20; name: row.modelData.kind === "role" ? "shield" : "person" }
            }
            trailing: Component {
                KIcon {
                    objectName: "override-lock"
                    visible: !row.modelData.editable
                    size: 18
                    name: "lock"
                }
            }
        }
    }
}
