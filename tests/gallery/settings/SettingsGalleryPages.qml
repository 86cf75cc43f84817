import QtQuick
import Kavru.Design
import Kavru.Settings

// The settings pages over fakes (SettingsScreens): the page with its bots
// row (the list on a compact window, the workspace at Appearance on a
// medium one), the workspace at Change password, the page while signing
// out, and the five small categories' pages (About with and without
// release notes), and the account deletion: free with a bot, blocked by
// owned servers, one of them busy, its load failed, a wrong password, a
// refusal line, deleting, in its dialog, and the hand-over picker; the
// storage page with both sections, empty, and after a failed read; the
// voice and video page with its devices chosen, recording push to talk,
// with a refused mute shortcut, and scrolled to its camera with the test
// picture open, with a room's live camera and after a denied camera; the
// workspace at Your bots (on a compact window, the list); the open-source
// licences and one notice open.
Item {
    readonly property var list: [withBots, atPassword, signingOut, atBots, appearance, language, media, privacy, about,
                                 aboutWithNotes, licences, licenceOpen, deletionFree, deletionBlocked, deletionBusy, deletionLoadFailed,
                                 deletionWrongPassword, deletionRefused, deletionDeleting, deletionDialog,
                                 handOverPicker, storageBoth, storageEmpty, storageFailed, voiceVideoDevices,
                                 voiceVideoRecording, voiceVideoRefused, voiceVideoCameraOpen, voiceVideoCameraLive,
                                 voiceVideoCameraRefused]

    readonly property var botFacts: ({ bots: [{ id: "b1", username: "helper_bot", display_name: "Helper" },
                                              { id: "b2", username: "a_bot_with_a_rather_long_name_indeed",
                                                display_name: "A bot with a rather long name that goes on and on" }] })
    readonly property var serverFacts: ({
        servers: [
            { id: "s1", name: "Cats of the neighbourhood", icon: null, taken_down: false,
              members: [{ user_id: "u-bob", username: "bob", display_name: "Bob", avatar: null },
                        { user_id: "u-cem", username: "cem_k", display_name: "Cem Kaya", avatar: null }] },
            { id: "s2", name: "Empty room", icon: null, taken_down: false, members: [] },
            { id: "s3", name: "Gone server", icon: null, taken_down: true, members: [] }
        ],
        bots: [{ id: "b1", username: "helper_bot", display_name: "Helper" }] })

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
    Component {
        id: atBots
        SettingsPage {
            facade: {
                SettingsScreens.remember("bots")
                const made = SettingsScreens.page()
                SettingsScreens.answerMe("u-ali", 2, false)
                return made
            }
        }
    }
    Component { id: licences; LicencesPage { facade: SettingsScreens.licences() } }
    Component {
        id: licenceOpen
        LicencesPage {
            facade: {
                const made = SettingsScreens.licences()
                made.open(4)
                return made
            }
        }
    }
    Component { id: appearance; SettingsCategoryPage { facade: SettingsScreens.body("appearance") } }
    Component { id: language; SettingsCategoryPage { facade: SettingsScreens.body("language") } }
    Component { id: media; SettingsCategoryPage { facade: SettingsScreens.body("media") } }
    Component { id: privacy; SettingsCategoryPage { facade: SettingsScreens.body("privacy") } }
    Component { id: about; SettingsCategoryPage { facade: { SettingsScreens.setReleaseNotes(false); return SettingsScreens.body("about") } } }
    Component { id: aboutWithNotes; SettingsCategoryPage { facade: { SettingsScreens.setReleaseNotes(true); return SettingsScreens.body("about") } } }

    Component { id: deletionFree; DeleteAccountPage { facade: SettingsScreens.deletionShown(JSON.stringify(botFacts), "") } }
    Component { id: deletionBlocked; DeleteAccountPage { facade: SettingsScreens.deletionShown(JSON.stringify(serverFacts), "") } }
    Component { id: deletionBusy; DeleteAccountPage { facade: SettingsScreens.deletionShown(JSON.stringify(serverFacts), "busy:s2") } }
    Component { id: deletionLoadFailed; DeleteAccountPage { facade: SettingsScreens.deletionShown("{}", "loadFailed") } }
    Component { id: deletionWrongPassword; DeleteAccountPage { facade: SettingsScreens.deletionShown("{}", "wrongPassword") } }
    Component { id: deletionRefused; DeleteAccountPage { facade: SettingsScreens.deletionShown("{}", "failure") } }
    Component { id: deletionDeleting; DeleteAccountPage { facade: SettingsScreens.deletionShown("{}", "deleting") } }
    Component {
        id: deletionDialog
        Rectangle {
            color: Theme.colors.scrim
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(560, parent.width - 32)
                height: dialogFrame.implicitHeight
                radius: 16
                color: Theme.colors.surface
                DeleteAccountDialog {
                    id: dialogFrame
                    width: parent.width
                    facade: SettingsScreens.deletionShown(JSON.stringify(botFacts), "")
                }
            }
        }
    }
    Component {
        id: handOverPicker
        Rectangle {
            color: Theme.colors.canvas
            HandOverPicker {
                width: Math.min(420, parent.width)
                heading: SettingsScreens.deletionShown("{}", "").handOverHeading("Cats of the neighbourhood")
                candidates: [{ userId: "u-bob", username: "bob", displayName: "Bob", name: "Bob" },
                             { userId: "u-cem", username: "cem_k", displayName: "Cem Kaya", name: "Cem Kaya" },
                             { userId: "u-dan", username: "dan", displayName: "", name: "dan" }]
            }
        }
    }

    function storageWith(files, failing) {
        SettingsScreens.clearStoredFiles()
        for (const f of files) SettingsScreens.storeFile(f[0], f[1], f[2], f[3])
        SettingsScreens.setStorageFailing(failing, false)
        const made = SettingsScreens.storage()
        SettingsScreens.setStorageFailing(false, false)
        return made
    }
    Component {
        id: storageBoth
        StorageSettingsPage {
            facade: storageWith([["k1", "holiday-video-from-the-long-weekend-by-the-sea-final-cut.mp4", 48234567, 86400000],
                                 ["k2", "IMG_2041.jpg", 1536, 86400000],
                                 ["k3", "contract-signed.pdf", 734003, -1],
                                 ["k4", "voice-note.m4a", 102400, -1]], false)
        }
    }
    Component { id: storageEmpty; StorageSettingsPage { facade: storageWith([], false) } }
    Component { id: storageFailed; StorageSettingsPage { facade: storageWith([], true) } }
    Component { id: voiceVideoDevices; VoiceVideoSettingsPage { facade: SettingsScreens.voiceVideoShown("devices") } }
    Component { id: voiceVideoRecording; VoiceVideoSettingsPage { facade: SettingsScreens.voiceVideoShown("recording") } }
    Component { id: voiceVideoRefused; VoiceVideoSettingsPage { facade: SettingsScreens.voiceVideoShown("refused") } }
    // The page scrolled to its end, where the camera is.
    component VoiceVideoAtCamera: VoiceVideoSettingsPage {
        id: atCamera
        Connections {
            target: atCamera.primaryFlickable
            function onContentHeightChanged() {
                const flick = atCamera.primaryFlickable
                flick.contentY = Math.max(0, flick.contentHeight - flick.height)
            }
        }
    }
    Component { id: voiceVideoCameraRefused; VoiceVideoAtCamera { facade: SettingsScreens.voiceVideoShown("cameraRefused") } }
    Component {
        id: voiceVideoCameraOpen
        VoiceVideoAtCamera { facade: SettingsScreens.voiceVideoShown("cameraOpen") }
    }
    Component {
        id: voiceVideoCameraLive
        VoiceVideoAtCamera { facade: SettingsScreens.voiceVideoShown("cameraLive") }
    }
}
