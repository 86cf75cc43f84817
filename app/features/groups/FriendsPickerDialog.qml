import QtQuick
import Kavru.Design
import Kavru.Groups

// The friend picker in a dialog: the title, the picker (at most 576 high),
// "Cancel" and "Add". Ends with the chosen list once, or with nothing.
EnterFiresPrimary {
    id: dialog
    objectName: "friends-picker-dialog"
    property var host: null
    property string title: ""
    // Made for this view and gone with it.
    Component.onDestruction: if (facade) facade.destroy()
    property var facade: null
    property bool confirmed: false

    function confirm() {
        if (confirmed || !facade || facade.choiceCount === 0)
            return
        confirmed = true
        if (host)
            host.finish(facade.choice)
    }

    canFire: function() { return facade && facade.choiceCount > 0 }
    primaryAction: function() { dialog.confirm() }
    implicitWidth: 480
    implicitHeight: content.implicitHeight
    width: parent ? parent.width : 480
    height: implicitHeight

    Column {
        id: content
        x: 24
        width: dialog.width - 48
        topPadding: 20
        bottomPadding: 20
        spacing: 16
        StyledText {
            width: parent.width
            textStyle: "dialogTitle"
            elide: Text.ElideRight
            text: dialog.title
        }
        FriendsPicker {
            id: picker
            width: parent.width
            height: Math.min(576, Math.max(240, (dialog.Window.height || 800) - 260))
            facade: dialog.facade
            focus: true
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            KButton {
                objectName: "friends-picker-cancel"
                kind: "text"
                text: GroupsTexts.cancel
                onClicked: if (dialog.host) dialog.host.finish(undefined)
            }
            KButton {
                objectName: "friends-picker-confirm"
                kind: "filled"
                text: GroupsTexts.add
                enabled: dialog.facade && dialog.facade.choiceCount > 0
                onClicked: dialog.confirm()
            }
        }
    }
}
