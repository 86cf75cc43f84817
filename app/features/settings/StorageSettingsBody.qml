import QtQuick
import Kavru.Design
import Kavru.Settings

// The files this device keeps: what the service can send again, and what
// only this device holds (freed after a question). A freed file's size
// shows in a toast, then the list is read again.
Column {
    id: body
    objectName: "storage-body"
    required property StorageBodyFacade facade
    // The height the states without a list are centred in.
    property real viewHeight: 320

    Connections {
        target: body.facade
        function onToast(text, failure) { Surfaces.showToast(body, text, failure) }
    }

    function free(kind, file) {
        if (kind !== "onlyCopy") {
            body.facade.free(file.storageKey, file.conversationId)
            return
        }
        Surfaces.showConfirm(body, SettingsTexts.storageOnlyCopyQuestion, body.facade.onlyCopyQuestion(file.name),
                             SettingsTexts.storageDelete,
                             { confirmKey: "storage_only_copy_confirm_delete", cancelLabel: SettingsTexts.storageKeep },
                             (yes) => { if (yes) body.facade.free(file.storageKey, file.conversationId) })
    }

    Item {
        visible: body.facade.loading
        width: body.width
        height: body.viewHeight
        KBusyIndicator { objectName: "storage_loading"; anchors.centerIn: parent; running: parent.visible }
    }
    Item {
        visible: body.facade.failed
        width: body.width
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
        width: body.width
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
    Column {
        objectName: "storage_list"
        visible: body.facade.sections.length > 0
        width: body.width
        Repeater {
            model: body.facade.sections
            Column {
                id: section
                required property var modelData
                readonly property bool onlyCopy: modelData.kind === "onlyCopy"
                objectName: modelData.key
                width: body.width
                Rectangle {
                    width: parent.width
                    height: header.height + 24
                    color: section.onlyCopy ? Theme.colors.dangerSoft : Theme.colors.accentSoft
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
                                name: section.onlyCopy ? "warning" : "cloud_done"
                                size: 20
                                color: section.onlyCopy ? Theme.colors.warning : Theme.colors.accent
                            }
                            StyledText {
                                id: titleText
                                x: sectionIcon.width + 8
                                width: parent.width - x - totalText.width - 8
                                anchors.verticalCenter: parent.verticalCenter
                                weight: 600
                                elide: Text.ElideRight
                                text: section.modelData.title
                            }
                            StyledText {
                                id: totalText
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                color: Theme.colors.textMuted
                                text: section.modelData.total
                            }
                        }
                        StyledText {
                            width: parent.width
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.colors.textMuted
                            text: section.modelData.note
                        }
                    }
                }
                Repeater {
                    model: section.modelData.files
                    ContextMenuRegion {
                        id: row
                        required property var modelData
                        objectName: "storage_item_" + modelData.storageKey
                        width: section.width
                        height: 56
                        rowActions: (r) => [{ label: SettingsTexts.storageFreeUp, icon: "delete", destructive: true,
                                              key: "storage-free-up-space",
                                              action: () => body.free(section.modelData.kind, row.modelData) }]
                        Column {
                            x: 16
                            width: parent.width - 16 - 56
                            anchors.verticalCenter: parent.verticalCenter
                            StyledText {
                                width: parent.width
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                text: row.modelData.name
                            }
                            StyledText {
                                textStyle: "caption"
                                color: Theme.colors.textMuted
                                text: row.modelData.size
                            }
                        }
                        KButton {
                            objectName: "storage_free_" + row.modelData.storageKey
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            kind: "icon"
                            iconName: "delete"
                            width: 40
                            height: 40
                            hoverLabel: SettingsTexts.storageFreeUp
                            onClicked: body.free(section.modelData.kind, row.modelData)
                        }
                    }
                }
                KDivider { width: parent.width }
            }
        }
    }
}
