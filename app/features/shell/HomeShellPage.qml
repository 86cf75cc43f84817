import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.WhatsNew

// The signed-in shell: the four destinations' page stacks beside the rail
// (medium windows) or above the tab bar (compact windows), the keyboard
// chords and the command menu.
FocusScope {
    id: shell
    objectName: "home-shell"
    required property ShellFacade facade
    property var route: null
    // The strips the tab bar shows above its tabs (call strip, voice bar).
    property Component tabFurniture: null
    readonly property bool compact: Design.isCompact(width, height)

    focus: true
    onCompactChanged: facade.setCompact(compact)
    Component.onCompleted: facade.setCompact(compact)

    Keys.onPressed: function (event) {
        if (shell.facade.handleKey(event.key, event.modifiers, Theme.language)) event.accepted = true
    }

    Connections {
        target: shell.facade
        function onScrollToTop(branch) {
            const stack = branches.itemAt(branch)
            if (stack) stack.scrollTopToStart()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.canvas
    }

    Loader {
        id: rail
        active: !shell.compact
        width: active ? 88 : 0
        height: parent.height
        sourceComponent: ShellRail {
            facade: shell.facade
            onFeedbackRequested: Surfaces.showFeedbackSheet(shell)
        }
    }
    Rectangle {
        objectName: "shell-rail-divider"
        visible: rail.active
        x: 88
        width: 1
        height: parent.height
        color: Theme.colors.border
    }

    Item {
        id: content
        objectName: "shell-content"
        x: rail.active ? 89 : 0
        width: parent.width - x
        height: parent.height - (tabBar.active ? tabBar.height : 0)
        Repeater {
            id: branches
            model: 4
            RouteStack {
                required property int index
                objectName: "shell-branch-" + index
                anchors.fill: parent
                visible: index === shell.facade.branch
                focus: visible
                model: shell.facade.branchPages(index)
                routeExtras: ({ openCommandMenu: function () { shell.facade.toggleCommandMenu(Theme.language) } })
            }
        }
    }

    Loader {
        id: tabBar
        active: shell.compact
        width: parent.width
        anchors.bottom: parent.bottom
        sourceComponent: ShellTabBar { facade: shell.facade; furniture: shell.tabFurniture }
    }

    Loader {
        id: menu
        objectName: "command-menu-loader"
        anchors.fill: parent
        active: shell.facade.commandMenu !== null
        focus: active
        sourceComponent: CommandMenu {
            menu: shell.facade.commandMenu
            compact: shell.compact
            onDismissRequested: shell.facade.closeCommandMenu()
        }
        onActiveChanged: if (!active) shell.forceActiveFocus()
    }

    // The release notes not seen yet, once the shell is the page on top.
    WhatsNewAfterShell {
        anchors.fill: parent
        holder: shell.facade.afterShell
        routeCurrent: shell.parent && shell.parent.onTop !== undefined ? shell.parent.onTop : true
    }
}
