import QtQuick
import Kavru.Design
import Kavru.Account
import Kavru.Settings

// The settings tab ("/settings"): from 720 px of its own width on, the
// two-pane workspace (made again for every new generation, so an asked
// category opens in it); below, the list whose rows push each category's
// page. Both end with feedback, sign-out and account deletion.
Rectangle {
    id: page
    objectName: "settings-page"
    required property SettingsPageFacade facade
    property var route: null
    readonly property bool split: page.facade.splitAt(page.width)
    readonly property Flickable primaryFlickable: listLoader.item ? listLoader.item : null
    property bool wasHidden: false
    color: Theme.colors.canvas

    onVisibleChanged: {
        if (!visible) {
            wasHidden = true
        } else if (wasHidden) {
            wasHidden = false
            page.facade.shownAgain()
        }
        takeLater()
    }
    onSplitChanged: takeLater()
    Component.onCompleted: takeLater()
    Connections {
        target: page.facade
        function onAskChanged() { page.takeLater() }
    }

    // An asked category is taken once the page has its size. The page's
    // visibility can change while it is being made, before it has its facade.
    function takeLater() {
        if (page.facade && page.facade.askPending) Qt.callLater(page.takeAsked)
    }
    function takeAsked() {
        page.facade.takeAsked(page.split, page.visible && page.width > 0)
    }

    function confirmSignOut() {
        if (page.facade.signingOut) return
        Surfaces.showConfirm(page, AccountTexts.eraseAndRevoke, AccountTexts.eraseBody, AccountTexts.eraseAndRevoke,
                             {}, (yes) => { if (yes && page.visible) page.facade.signOut() })
    }

    // A dialog on a window that is not compact, its own page otherwise.
    function showDeleteAccount() {
        if (page.facade.signingOut) return
        if (Surfaces.isCompactAt(page)) {
            page.facade.deleteAccount()
            return
        }
        Surfaces.showAdaptiveSheet(page, deleteAccountDialog, {
            maxWidth: 560, properties: { facade: page.facade.deleteAccountForm() } })
    }
    Component { id: deleteAccountDialog; DeleteAccountDialog {} }

    Repeater {
        model: page.split ? [page.facade.generation] : []
        SettingsSplit {
            id: workspace
            objectName: "settings-workspace"
            width: page.width
            height: page.height
            title: SettingsTexts.title
            initialId: page.facade.rememberedCategory()
            selectedAction: function (id) { page.facade.remember(id) }
            categories: page.facade.categories.map(c => ({
                id: c.id, label: c.label, icon: c.icon, note: c.note, group: c.group, key: c.key,
                page: bodyComponent }))
            // The selected category's body, made for it by the page.
            Component {
                id: bodyComponent
                SettingsBodyView {
                    pageFacade: page.facade
                    Component.onCompleted: categoryId = workspace.selectedId
                }
            }
            footer: [
                DesignRow {
                    objectName: "settings_feedback_row"
                    width: parent ? parent.width : 0
                    dense: true
                    title: SettingsTexts.feedback
                    radius: 6
                    padding: ({ left: 8, top: 4, right: 8, bottom: 4 })
                    leading: Component { KIcon { name: "feedback"; size: 18; color: Theme.colors.textFaint } }
                    tapAction: function () { Surfaces.showFeedbackSheet(page) }
                },
                DesignRow {
                    objectName: "settings_sign_out_row"
                    width: parent ? parent.width : 0
                    dense: true
                    enabled: !page.facade.signingOut
                    title: page.facade.signingOut ? SettingsTexts.signingOut : SettingsTexts.signOut
                    titleColor: Theme.colors.danger
                    radius: 6
                    padding: ({ left: 8, top: 4, right: 8, bottom: 4 })
                    leading: page.facade.signingOut ? signingOutSmall : signOutIcon
                    tapAction: function () { page.confirmSignOut() }
                },
                DesignRow {
                    objectName: "settings_delete_account_row"
                    width: parent ? parent.width : 0
                    dense: true
                    enabled: !page.facade.signingOut
                    title: SettingsTexts.deleteAccount
                    titleColor: Theme.colors.danger
                    radius: 6
                    padding: ({ left: 8, top: 4, right: 8, bottom: 4 })
                    leading: Component { KIcon { name: "delete_outline"; size: 18; color: Theme.colors.danger } }
                    tapAction: function () { page.showDeleteAccount() }
                }
            ]
        }
    }
    Component { id: signOutIcon; KIcon { name: "logout"; size: 18; color: Theme.colors.danger } }
    Component { id: signingOutSmall; SigningOutMark { size: 18; color: Theme.colors.danger } }

    Loader {
        id: listLoader
        active: !page.split
        anchors.fill: parent
        sourceComponent: Flickable {
            id: list
            objectName: "settings-list"
            contentHeight: listHeader.height + listColumn.height + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            readonly property var rows: page.facade.listRows
            readonly property var starts: Design.settingsGroupStarts(rows.map(c => c.group))

            PaneHeader {
                id: listHeader
                objectName: "settings-title"
                width: list.width
                title: SettingsTexts.title
                scrollSource: list
            }
            Column {
                id: listColumn
                y: listHeader.height
                x: 16
                width: list.width - 32
                SettingsProfileCard {
                    width: parent.width
                    userId: page.facade.userId
                    userName: page.facade.userName
                    tapAction: function () { page.facade.open("/settings/profile") }
                }
                Repeater {
                    model: list.rows
                    Column {
                        required property var modelData
                        required property int index
                        width: listColumn.width
                        Item { width: 1; height: 16; visible: list.starts[index] === "gap" }
                        SectionLabel {
                            visible: list.starts[index] === "label"
                            width: parent.width
                            text: modelData.group || ""
                            topInset: 20
                        }
                        DesignRow {
                            objectName: modelData.key || ("settings-row-" + modelData.id)
                            width: parent.width
                            title: modelData.label
                            leading: Component { KIcon { name: modelData.icon; size: 22 } }
                            trailing: modelData.note === "" ? null : noteComponent
                            tapAction: function () { page.facade.open(modelData.route) }
                            Component {
                                id: noteComponent
                                StyledText { color: Theme.colors.textMuted; text: modelData.note }
                            }
                        }
                    }
                }
                Item { width: 1; height: 16 }
                DesignRow {
                    objectName: "settings_feedback_row"
                    width: parent.width
                    title: SettingsTexts.feedback
                    leading: Component { KIcon { name: "feedback"; size: 22 } }
                    tapAction: function () { Surfaces.showFeedbackSheet(page) }
                }
                KDivider { width: parent.width }
                DesignRow {
                    objectName: "settings_sign_out_row"
                    width: parent.width
                    enabled: !page.facade.signingOut
                    title: page.facade.signingOut ? SettingsTexts.signingOut : SettingsTexts.signOut
                    titleColor: Theme.colors.danger
                    leading: page.facade.signingOut ? signingOutLarge : signOutLarge
                    tapAction: function () { page.confirmSignOut() }
                }
                DesignRow {
                    objectName: "settings_delete_account_row"
                    width: parent.width
                    enabled: !page.facade.signingOut
                    title: SettingsTexts.deleteAccount
                    titleColor: Theme.colors.danger
                    leading: Component { KIcon { name: "delete_outline"; size: 22; color: Theme.colors.danger } }
                    tapAction: function () { page.showDeleteAccount() }
                }
            }
        }
    }
    Component { id: signOutLarge; KIcon { name: "logout"; size: 22; color: Theme.colors.danger } }
    Component { id: signingOutLarge; SigningOutMark { size: 24; color: Theme.colors.danger } }
}
