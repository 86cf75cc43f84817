import QtQuick
import Kavru.Design
import Kavru.Account
import Kavru.Settings
import Kavru.YourBots

// One category's body in the settings workspace, over the facade the page
// makes for it (once `categoryId` is set); a category without a body yet
// says so.
Flickable {
    id: view
    property SettingsPageFacade pageFacade: null
    property string categoryId: ""
    property QtObject bodyFacade: null
    property bool made: false
    contentHeight: bodyLoader.height + 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    onCategoryIdChanged: {
        if (categoryId === "" || !pageFacade) return
        bodyFacade = pageFacade.body(categoryId)
        made = true
    }

    Loader {
        id: bodyLoader
        width: Math.min(view.width, 720)
        active: view.made
        sourceComponent: view.bodyFacade === null ? notYet
                       : ({ profile: profileBody, devices: devicesBody, password: passwordBody,
                            blocked: blockedBody, bots: botsBody, storage: storageBody, "voice-video": voiceVideoBody })[view.categoryId] || preferenceBody
    }
    Component { id: profileBody; ProfileBody { width: bodyLoader.width; facade: view.bodyFacade } }
    Component { id: devicesBody; DeviceListBody { width: bodyLoader.width; facade: view.bodyFacade } }
    Component {
        id: passwordBody
        Item {
            width: bodyLoader.width
            height: passwordForm.height + 48
            ChangePasswordBody { id: passwordForm; x: 24; y: 24; width: parent.width - 48; facade: view.bodyFacade }
        }
    }
    Component {
        id: blockedBody
        BlockedUsersBody { width: bodyLoader.width; height: view.height; facade: view.bodyFacade }
    }
    // The bots list, a chosen bot's page in its place with a way back.
    Component {
        id: botsBody
        YourBotsPage { width: bodyLoader.width; height: view.height; inWorkspace: true; facade: view.bodyFacade }
    }
    Component {
        id: storageBody
        StorageSettingsBody { width: bodyLoader.width; height: view.height; viewHeight: Math.max(240, view.height - 24); facade: view.bodyFacade }
    }
    Component {
        id: voiceVideoBody
        VoiceVideoSettingsBody { width: bodyLoader.width; height: implicitHeight; facade: view.bodyFacade }
    }
    Component { id: preferenceBody; PreferenceBody { width: bodyLoader.width; facade: view.bodyFacade } }
    Component {
        id: notYet
        StyledText {
            objectName: "settings-not-yet"
            width: bodyLoader.width
            padding: 24
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: SettingsTexts.notYet
        }
    }
}
