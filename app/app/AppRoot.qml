import QtQuick
import Kavru.Theme
import Kavru.Design
import Kavru.Shell
import Kavru.App
import Kavru.Forwarding
import Kavru.Groups
import Kavru.Account
import Kavru.Calls

// The application under the root view: the routed screen inside its chain
// of gates and overlays, outermost first: the update card, the update page,
// the window chrome, the suspended page, the lock-screen cover, the call
// observer, the two kinds of voice notices, the voice bar and the friend
// verbs. The voice room's notices and the friend verbs pass their child
// through until the voice room and the friends list exist.
Rectangle {
    id: app
    objectName: "app-root"
    property RootFacade facade: null
    color: Theme.colors.canvas

    // 2. A required update replaces everything below for good.
    Loader {
        id: updateGate
        anchors.fill: parent
        active: app.facade !== null && app.facade.updatePage !== null
        sourceComponent: UpdatePage { facade: app.facade.updatePage }
    }

    // 3. The window chrome.
    Item {
        objectName: "window-chrome"
        anchors.fill: parent
        visible: !updateGate.active

        // 4. The suspended page replaces everything below it.
        Loader {
            id: suspensionGate
            anchors.fill: parent
            active: app.facade !== null && app.facade.suspendedPage !== null
            sourceComponent: SuspendedScreen { facade: app.facade.suspendedPage }
        }

        Item {
            objectName: "suspension-gate-app"
            anchors.fill: parent
            visible: !suspensionGate.active

            // 5. The lock-screen cover.
            LockScreenCover {
                anchors.fill: parent
                facade: app.facade ? app.facade.lockCover : null
                // 6. The incoming call observer.
                IncomingCallObserverView {
                    anchors.fill: parent
                    observer: app.facade ? app.facade.incomingCalls : null
                    // 7. The voice room's moderation notices: told as
                    // toasts over the whole window (the window's doors).
                    Item {
                        objectName: "voice-moderation-toasts"
                        anchors.fill: parent
                        // 8. The noise suppression's fall-back notice.
                        NoiseSuppressionFallbackToasts {
                            anchors.fill: parent
                            fallback: app.facade !== null && app.facade.noiseFallback
                            Loader {
                                objectName: "router-view-place"
                                anchors.fill: parent
                                active: app.facade !== null && app.facade.router !== null
                                // 9. The voice bar host.
                                sourceComponent: VoiceBarHost {
                                    facade: app.facade.voiceBar
                                    callStrip: Component { CallStripHost {} }
                                    // 10. The friend verbs: no friends list
                                    // exists yet, so none is carried.
                                    Item {
                                        objectName: "friend-verb-scope"
                                        anchors.fill: parent
                                        // 11. The routed screen.
                                        RouterView {
                                            anchors.fill: parent
                                            router: app.facade.router
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // What the views ask of the window: the forward picker, the report
    // sheet, group creation, the picture cropper and toasts of flows that
    // have no view of their own, shown over the whole window.
    Connections {
        target: app.facade ? app.facade.doors : null
        function onForwardMessage(messageId) { ForwardingDoors.forwardStoredMessage(app, messageId) }
        function onReportMessage(messageId, place) { ForwardingDoors.reportStoredMessage(app, messageId, place) }
        function onReportUser(isBot, displayName, userId, username) {
            ForwardingDoors.reportUser(app, isBot, displayName, userId, username)
        }
        function onReportServer(serverName, serverId) { ForwardingDoors.reportServer(app, serverName, serverId) }
        function onReportChannelMessage(channelId, messageId, senderId, senderIsBot, displayName, handle) {
            ForwardingDoors.reportChannelMessage(app, channelId, messageId, senderId, senderIsBot, displayName, handle)
        }
        function onCreateGroup(screens) { Groups.showCreateGroup(app, screens) }
        function onCropPicture(cropper) {
            Surfaces.showAdaptiveSheet(app, cropperSheet, { maxWidth: 480, barrierDismissible: false,
                                                            properties: { cropper: cropper } },
                                       function(used) { if (used !== true && cropper) cropper.cancel() })
        }
        function onToast(text, failure) { Surfaces.showToast(app, text, failure) }
        function onShareBox(box) {
            Surfaces.showDesignDialog(app, shareBoxDialog, { properties: { box: box }, width: 560,
                                                            panelName: "share-box-dialog" })
        }
    }

    // The feedback sheet asked for through the surfaces (the shell's rail).
    Connections {
        target: Surfaces
        function onFeedbackSheetAsked(context) { ForwardingDoors.showFeedbackSheet(context || app) }
    }

    Component { id: cropperSheet; PictureCropperSheet {} }
    Component { id: shareBoxDialog; ShareBoxDialog {} }

    // 1. The update card, above everything (the update page included).
    UpdatePrompt {
        anchors.fill: parent
        facade: app.facade ? app.facade.updatePrompt : null
    }

    // Toasts float above every sheet and dialog of the window.
    ToastHost {
        anchors.fill: parent
    }
}
