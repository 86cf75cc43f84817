import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Servers

// "/servers/{id}/invite": the server's code on a page, with "Regenerate" in
// the header for members who manage the server.
Rectangle {
    id: page
    objectName: "invite-page"
    required property ServerInviteFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: scroller
    color: Theme.colors.canvas

    Component.onCompleted: Qt.callLater(() => { if (page.facade) page.facade.load() })

    PaneHeader {
        id: header
        width: parent.width
        title: ServersTexts.inviteThisServer
        scrollSource: scroller
        backButton: Component {
            KButton {
                objectName: "invite-page-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ShellTexts.back
                onClicked: page.facade.back()
            }
        }
        HeaderAction {
            objectName: "invite-page-regenerate"
            visible: page.facade.mayRegenerate
            enabled: !page.facade.busy
            iconName: "refresh"
            label: ServersTexts.regenerate
            callback: function () { inviteBody.askRegenerate() }
        }
    }

    Flickable {
        id: scroller
        y: header.height
        width: parent.width
        height: parent.height - y
        clip: true
        contentHeight: inviteBody.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ServerInviteBody {
            id: inviteBody
            x: Math.max(24, (scroller.width - 480) / 2)
            y: 24
            width: Math.min(scroller.width - 48, 480)
            height: implicitHeight
            facade: page.facade
            dialog: false
            focus: true
        }
    }
}
