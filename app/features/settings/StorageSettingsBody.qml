import QtQuick
import Kavru.Design
import Kavru.Settings

// The files this device keeps: what the service can send again, and what
// only this device holds (freed after a question). A freed file's size
// shows in a toast, then the list is read again. The list makes rows only
// as they come into view: the body fills the height it is given and
// scrolls itself.
Item {
    id: body
    objectName: "storage-body"
    required property StorageBodyFacade facade
    // The height the states without a list are centred in.
    property real viewHeight: 320
    readonly property ListView list: list
    readonly property real rowWidth: Math.min(width, 720)
    implicitHeight: viewHeight

    Connections {
        target: body.facade
        function onToast(text, failure) { Surfaces.showToast(body, text, failure) }
    }

    function free(kind, storageKey, conversationId, name) {
        if (kind !== "onlyCopy") {
            body.facade.free(storageKey, conversationId)
            return
        }
        Surfaces.showConfirm(body, SettingsTexts.storageOnlyCopyQuestion, body.facade.onlyCopyQuestion(name),
                             SettingsTexts.storageDelete,
                             { confirmKey: "storage_only_copy_confirm_delete", cancelLabel: SettingsTexts.storageKeep },
                             (yes) => { if (yes && body.facade) body.facade.free(storageKey, conversationId) })
    }

    Item {
        visible: body.facade.loading
        width: body.rowWidth
        height: body.viewHeight
        KBusyIndicator { objectName: "storage_loading"; anchors.centerIn: parent; running: parent.visible }
    }
    Item {
        visible: body.facade.failed
        width: body.rowWidth
        height: body.viewHeight
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            StyledText {
                objectName: "storage_read_failed"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: SettingsTexts.storageReadFailed
            }
            KButton {
                objectName: "storage_try_again"
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "outlined"
                text: SettingsTexts.storageTryAgain
                onClicked: body.facade.reload()
            }
        }
    }
    Item {
        objectName: "storage_empty"
        visible: body.facade.empty
        width: body.rowWidth
        height: body.viewHeight
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            KIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "photo_library"; size: 48 }
            StyledText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: SettingsTexts.storageEmpty
            }
        }
    }
    ListView {
        id: list
        objectName: "storage_list"
        visible: count > 0
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        bottomMargin: 24
        model: body.facade.rows
        delegate: Item {
            id: entry
            required property string row
            required property string kind
            required property string key
            required property string title
            required property string note
            required property string total
            required property string storageKey
            required property string conversationId
            required property string name
            required property string size
            required property bool last
            readonly property bool onlyCopy: kind === "onlyCopy"
            width: body.rowWidth
            height: shown.item ? shown.item.height : 0
            Loader {
                id: shown
                width: parent.width
                sourceComponent: entry.row === "section" ? sectionHeader : fileRow
            }
            Component {
                id: sectionHeader
                Rectangle {
                    objectName: entry.key
                    width: entry.width
                    height: header.height + 24
                    color: entry.onlyCopy ? Theme.colors.dangerSoft : Theme.colors.accentSoft
                    Column {
                        id: header
                        x: 16
                        y: 12
                        width: parent.width - 32
                        spacing: 4
                        Item {
                            width: parent.width
                            height: Math.max(titleText.implicitHeight, 20)
                            KIcon {
                                id: sectionIcon
                                anchors.verticalCenter: parent.verticalCenter
                                name: entry.onlyCopy ? "warning" : "cloud_done"
                                size: 20
                                color: entry.onlyCopy ? Theme.colors.warning : Theme.colors.accent
                            }
                            StyledText {
                                id: titleText
                                x: sectionIcon.width + 8
                                width: parent.width - x - totalText.width - 8
                                anchors.verticalCenter: parent.verticalCenter
                                weight: 600
                                elide: Text.ElideRight
                                text: entry.title
                            }
                            StyledText {
                                id: totalText
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                color: Theme.colors.textMuted
                                text: entry.total
                            }
                        }
                        StyledText {
                            width: parent.width
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.colors.textMuted
                            text: entry.note
                        }
                    }
                }
            }
            Component {
                id: fileRow
                ContextMenuRegion {
                    id: fileItem
                    objectName: "storage_item_" + entry.storageKey
                    width: entry.width
                    height: entry.last ? 57 : 56
                    rowActions: (r) => [{ label: SettingsTexts.storageFreeUp, icon: "delete", destructive: true,
                                          key: "storage-free-up-space",
                                          action: () => body.free(entry.kind, entry.storageKey, entry.conversationId, entry.name) }]
                    Column {
                        x: 16
                        width: parent.width - 16 - 56
                        y: (56 - height) / 2
                        StyledText {
                            width: parent.width
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            text: entry.name
                        }
                        StyledText {
                            textStyle: "caption"
                            color: Theme.colors.textMuted
                            text: entry.size
                        }
                    }
                    KButton {
                        objectName: "storage_free_" + entry.storageKey
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        y: 8
                        kind: "icon"
                        iconName: "delete"
                        width: 40
                        height: 40
                        hoverLabel: SettingsTexts.storageFreeUp
                        onClicked: body.free(entry.kind, entry.storageKey, entry.conversationId, entry.name)
                    }
                    KDivider { visible: entry.last; anchors.bottom: parent.bottom; width: parent.width }
                }
            }
        }
    }
}
