import QtQuick
import Kavru.Design
import Kavru.Settings

// The settings pages over fakes (SettingsScreens): the page with its bots
// row (the list on a compact window, the workspace at Appearance on a
// medium one), the workspace at Change password, the page while signing
// out, and the five small categories' pages (About with and without
// release notes).
Item {
    readonly property var list: [withBots, atPassword, signingOut, appearance, language, media, privacy, about,
                                 aboutWithNotes]

    Component {
        id: withBots
        SettingsPage {
            facade: {
                SettingsScreens.remember("appearance")
                const made = SettingsScreens.page()
                SettingsScreens.answerMe("u-ali", 2, false)
                return made
            }
        }
    }
    Component {
        id: atPassword
        SettingsPage {
            facade: {
                SettingsScreens.remember("password")
                return SettingsScreens.page()
            }
        }
    }
    Component {
        id: signingOut
        SettingsPage {
            facade: {
                SettingsScreens.remember("language")
                return SettingsScreens.signingOutPage()
            }
        }
    }
    Component { id: appearance; SettingsCategoryPage { facade: SettingsScreens.body("appearance") } }
    Component { id: language; SettingsCategoryPage { facade: SettingsScreens.body("language") } }
    Component { id: media; SettingsCategoryPage { facade: SettingsScreens.body("media") } }
    Component { id: privacy; SettingsCategoryPage { facade: SettingsScreens.body("privacy") } }
    Component { id: about; SettingsCategoryPage { facade: { SettingsScreens.setReleaseNotes(false); return SettingsScreens.body("about") } } }
    Component { id: aboutWithNotes; SettingsCategoryPage { facade: { SettingsScreens.setReleaseNotes(true); return SettingsScreens.body("about") } } }
}
