import QtQuick
import Kavru.Design
import Kavru.Shell

// The "Search" header action of the conversation list and server list
// pages: opens the same command menu as the primary K. Given the page's
// `route`; outside the shell it does nothing.
HeaderAction {
    objectName: "command-menu-button"
    property var route: null
    iconName: "search"
    label: ShellTexts.search
    callback: route && typeof route.openCommandMenu === "function" ? route.openCommandMenu : null
}
