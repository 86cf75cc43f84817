import QtQuick
import Kavru.Design
import Kavru.Account

// In place of a direct conversation's composer while its peer is blocked.
Item {
    id: banner
    objectName: "chat-blocked-banner"
    property string userId: ""
    property string username: ""
    property bool wide: false
    implicitHeight: row.height + (wide ? 12 + 24 : 12 + 16)

    Row {
        id: row
        x: banner.wide ? 24 : 12
        y: 12
        width: banner.width - 2 * x
        spacing: 12
        StyledText {
            objectName: "chat-blocked-text"
            width: row.width - unblock.width - row.spacing
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            textStyle: banner.wide ? "bodyDense" : "body"
            color: Theme.colors.textMuted
            text: AccountBlocks.revision >= 0 ? AccountBlocks.bannerText(banner.username) : ""
        }
        KButton {
            id: unblock
            objectName: "chat-blocked-unblock"
            kind: "outlined"
            text: AccountTexts.unblock
            onClicked: Blocking.unblockPerson(banner, banner.userId)
        }
    }
}
