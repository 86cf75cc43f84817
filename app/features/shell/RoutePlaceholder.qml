import QtQuick
import Kavru.Design
import Kavru.Shell

// A route whose screen is not built yet.
Rectangle {
    id: page
    objectName: "placeholder-" + facade.screen
    required property RoutePlaceholderFacade facade
    property var route: null
    // The page's scrolling view: re-selecting its destination scrolls it
    // back to the top.
    readonly property Flickable primaryFlickable: flickable
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        width: parent.width
        title: page.facade.screen === "channel-placeholder" ? ShellTexts.channelTitle : page.facade.location
        CommandMenuButton {
            route: page.route
            visible: page.facade.screen === "conversation-list" || page.facade.screen === "server-list"
        }
    }
    Flickable {
        id: flickable
        objectName: "placeholder-scroll"
        y: header.height
        width: parent.width
        height: parent.height - y
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 24
            y: 24
            width: Math.min(page.width - 48, 480)
            spacing: 8
            StyledText {
                width: parent.width
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: ShellTexts.placeholderBody
            }
        }
    }
}
