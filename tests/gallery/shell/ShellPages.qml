import QtQuick
import Kavru.Design
import Kavru.Shell

// The shell's screens over fakes: the suspended screen (ShellScreens), then
// the router's pages and the signed-in shell (Navigation): the shell, its
// command menu, the settings placeholder, not-found and the launch page.
// Each router page starts from a fresh world, set up before it shows.
Item {
    id: pages
    readonly property var list: [pageSuspended, pageSuspendedSigningOut,
        { page: pageRouter, prepare: () => pages.navigate(true, "") },
        { page: pageCommandMenu, prepare: () => pages.navigate(true, "") },
        { page: pageRouter, prepare: () => pages.navigate(true, "/settings") },
        { page: pageRouter, prepare: () => pages.navigate(true, "/settings/nowhere") },
        { page: pageRouter, prepare: () => pages.navigate(false, "") }]

    function navigate(signedIn, location) {
        Navigation.reset()
        if (!signedIn) return  // the launch page
        Navigation.signIn("u-5f2c9a17d04e", window.sample("deniz", "deniz"))
        Navigation.setBadges(3, 2)
        Navigation.setServers([window.sample("Design <b>team</b>", "Tasarım <b>ekibi</b>"), "Kavru", "Çay ocağı"])
        if (location) Navigation.go(location)
    }

    Component {
        id: pageSuspended
        SuspendedScreen { facade: ShellScreens.suspended("Repeated spam reports from several members", false) }
    }
    Component {
        id: pageSuspendedSigningOut
        SuspendedScreen { facade: ShellScreens.suspended("", true) }
    }
    Component {
        id: pageRouter
        RouterView { router: Navigation.router }
    }
    Component {
        id: pageCommandMenu
        Item {
            RouterView { anchors.fill: parent; router: Navigation.router }
            CommandMenu {
                anchors.fill: parent
                compact: window.compact
                menu: Navigation.commandMenu(window.sample("a", "a"), Theme.language)
            }
        }
    }
}
