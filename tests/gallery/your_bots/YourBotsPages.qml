import QtQuick
import Kavru.Design
import Kavru.YourBots

// The bots page over fakes (YourBotsScreens): three bots in every status, a
// revoked maker at the limit, no bots allowed, a failed first load.
Item {
    readonly property var list: [listed, revokedAtLimit, noneAllowed, failed]

    readonly property var threeBots: [
        { id: "b1", username: "helper_bot", name: "Helper", servers: 1, connected: true },
        { id: "b2", username: "weather_reporter_bot", name: "Weather reporter with a very long display name", servers: 12 },
        { id: "b3", username: "quiz_bot", name: "Quiz", servers: 3, connected: true, record: true },
    ]

    Component {
        id: listed
        YourBotsPage { facade: YourBotsScreens.page(threeBots, 5, false, false) }
    }
    Component {
        id: revokedAtLimit
        YourBotsPage { facade: YourBotsScreens.page([{ id: "b4", username: "old_bot", name: "Old", servers: 2, switchedOff: true }], 1, true, false) }
    }
    Component {
        id: noneAllowed
        YourBotsPage { facade: YourBotsScreens.page([], 0, false, false) }
    }
    Component {
        id: failed
        YourBotsPage { facade: YourBotsScreens.page([], 2, false, true) }
    }
}
