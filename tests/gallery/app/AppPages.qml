import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.App

// The program's own pages: launch, the start-up error and the update page
// (AppScreens fakes the host's updater).
Item {
    readonly property var list: [pageLaunch, pageStartupError, pageUpdate]

    Component {
        id: pageLaunch
        LaunchPage { route: ({ theme: Theme }) }
    }
    Component {
        id: pageStartupError
        StartupErrorPage {
            colors: Theme.colors
            dark: Theme.dark
            title: window.sample("Kavru couldn't start", "Kavru başlatılamadı")
            step: window.sample("Step: database", "Adım: database")
            error: "file is not a database (26) in: PRAGMA journal_mode = WAL"
            quitText: window.sample("Quit", "Çık")
        }
    }
    Component {
        id: pageUpdate
        Item {
            // The service requires 2.4.0 (the page, as Linux shows it) and
            // a host has downloaded it (the card above).
            UpdatePage {
                anchors.fill: parent
                facade: AppScreens.page("2.4.0", "https://kavru.app/download")
            }
            UpdatePrompt {
                anchors.fill: parent
                facade: AppScreens.readyPrompt("2.4.0")
            }
        }
    }
}
