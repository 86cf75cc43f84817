import QtQuick
import Kavru.Design
import Kavru.Account

// The account's signed-in devices against its limit; a tap or the row's
// menu signs a device out after a confirmation.
Item {
    id: body
    objectName: "device-list"
    required property DeviceListFacade facade

    Connections {
        target: body.facade
        function onToast(text, failure) { Surfaces.showToast(body, text, failure) }
        function onConfirmEraseAndRevoke() {
            Surfaces.showConfirm(body, AccountTexts.eraseAndRevoke, AccountTexts.eraseBody, AccountTexts.eraseAndRevoke,
                                 {}, (yes) => { if (yes) body.facade.signOutThisDevice() })
        }
        function onConfirmRevokeOther(id, text) {
            Surfaces.showConfirm(body, AccountTexts.revokeTitle, text, AccountTexts.signOutDevice,
                                 {}, (yes) => { if (yes) body.facade.revoke(id) })
        }
    }

    KBusyIndicator {
        objectName: "device-list-loading"
        visible: body.facade.loading
        running: visible
        size: 28
        anchors.centerIn: parent
    }

    Column {
        objectName: "device-list-error"
        visible: !body.facade.loading && body.facade.failed
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        spacing: 8
        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: AccountTexts.couldNotLoad
        }
        KButton {
            objectName: "device-list-retry"
            kind: "text"
            anchors.horizontalCenter: parent.horizontalCenter
            text: AccountTexts.tryAgain
            onClicked: body.facade.load()
        }
    }

    Flickable {
        id: flick
        objectName: "device-list-scroll"
        visible: !body.facade.loading && !body.facade.failed
        anchors.fill: parent
        contentHeight: column.height
        clip: true
        onDragEnded: if (contentY < -64) body.facade.load()

        Column {
            id: column
            width: flick.width
            spacing: 8

            KProgressBar {
                objectName: "device-list-busy"
                visible: body.facade.busy
                width: parent.width
                height: 2
            }
            StyledText {
                objectName: "device-list-count"
                width: parent.width
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: body.facade.countLine
            }
            Repeater {
                model: body.facade.devices
                delegate: ContextMenuRegion {
                    id: region
                    required property var modelData
                    objectName: "device-row-" + modelData.id
                    width: column.width
                    height: tile.implicitHeight
                    rowActions: body.facade.busy ? null : (r) => [{
                        label: modelData.current ? AccountTexts.signOutSelf : AccountTexts.signOutDevice,
                        icon: "logout", destructive: true, key: "device-sign-out-" + modelData.id,
                        action: () => body.facade.deviceAction(modelData.id) }]
                    DeviceRowTile {
                        id: tile
                        anchors.fill: parent
                        title: modelData.title
                        subtitle: modelData.subtitle
                        iconName: modelData.icon
                        current: modelData.current
                        tappable: !body.facade.busy
                        onTapped: body.facade.deviceAction(modelData.id)
                    }
                }
            }
        }
    }
}
