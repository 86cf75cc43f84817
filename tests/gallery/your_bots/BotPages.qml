import QtQuick
import Kavru.Design
import Kavru.YourBots

// A bot's page over fakes (YourBotsScreens): with its fresh key shown, with
// asks and commands, its end (commands, secret key, deletion), switched off
// by Kavru with a reason, and for a revoked maker.
Item {
    readonly property var list: [withKey, asksAndCommands, pageEnd, switchedOff, revoked]

    readonly property var helper: ({
        id: "b1", username: "helper_bot", name: "Helper", servers: 1, connected: true,
        about: "Answers questions in your server.", fingerprint: "3f9a 1c07 b2e4 88d1",
        asks: ["send_messages", "add_reactions"], readAll: true, reason: "To answer questions without a mention",
        commands: '[{"name":"ask","description":"Ask the helper anything","blanks":[{"name":"question","kind":"text","required":true},{"name":"private","kind":"yes_no"}]},{"name":"help","description":"What the helper can do"}]'
    })

    Component {
        id: withKey
        YourBotsPage { facade: YourBotsScreens.botPages([helper], false, "b1", "b1") }
    }
    Component {
        id: asksAndCommands
        YourBotsPage {
            id: p
            facade: YourBotsScreens.botPages([helper], false, "", "b1")
            Component.onCompleted: Qt.callLater(() => {
                const f = findFlick(p)
                if (f) f.contentY = Math.max(0, f.contentHeight * 0.45)
            })
            function findFlick(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const c = item.children[i]
                    if (c.objectName === "bot-page-b1") return c.children[c.children.length - 1]
                    const inner = findFlick(c)
                    if (inner) return inner
                }
                return null
            }
        }
    }
    Component {
        id: pageEnd
        YourBotsPage {
            id: e
            facade: YourBotsScreens.botPages([helper], false, "", "b1")
            Component.onCompleted: Qt.callLater(() => {
                const f = findFlick(e)
                if (f) f.contentY = Math.max(0, f.contentHeight - f.height)
            })
            function findFlick(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const c = item.children[i]
                    if (c.objectName === "bot-page-scroll") return c
                    const inner = findFlick(c)
                    if (inner) return inner
                }
                return null
            }
        }
    }
    Component {
        id: switchedOff
        YourBotsPage {
            facade: YourBotsScreens.botPages([Object.assign({}, helper, {
                id: "b2", name: "Weather reporter with a very long display name", username: "weather_reporter_bot",
                servers: 12, connected: false, switchOff: "  Sent the same message to many servers.  ", madeYearsAgo: 1
            })], false, "", "b2")
        }
    }
    Component {
        id: revoked
        YourBotsPage { facade: YourBotsScreens.botPages([helper], true, "", "b1") }
    }
}
