import QtQuick
import Kavru.Design
import Kavru.Voice
import Kavru.Calls
import Kavru.Shell

// The voice bar over fakes (VoiceBarTest): the strip in the channel, while
// sharing and after the connection was lost; the column card with the
// camera on and others sharing, and once the channel was deleted; the
// audio device menu open under the strip's chevron; the noise-suppression
// control in both forms; the rail's return mark while sharing; the share
// box the strip's Share opens over the window; the signed-in shell with the
// strip above the compact tab bar (Navigation).
Item {
    id: pages
    readonly property var list: [stripIn, stripSharing, stripLost, columnCamera, columnClosed, stripMenu,
        noiseControl, returnMark, shareBoxFromBar, { page: shellWithStrip, prepare: () => pages.signInWithStrip() }]

    // A fresh signed-in shell whose tab bar places the strip.
    function signInWithStrip() {
        Navigation.placeVoiceStrip(Qt.resolvedUrl("ShellVoiceStrip.qml"))
        Navigation.reset()
        Navigation.placeVoiceStrip("")
        Navigation.signIn("u-5f2c9a17d04e", window.sample("deniz", "deniz"))
    }

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    // Opens the strip's device menu once it is laid out.
    function openMenu(page) {
        const chevron = findNamed(page, "audio-device-chevron")
        if (!chevron)
            return
        chevron.clicked()
        Qt.callLater(() => { if (chevron.menu) window.keep([chevron.menu]) })
    }

    component StripPage: Item {
        property string status: "in"
        VoiceBar {
            width: parent.width
            anchors.bottom: parent.bottom
            placement: "strip"
            screen: VoiceBarTest.makeBar(parent.status)
        }
    }
    component ColumnPage: Item {
        id: columnPage
        property string status: "in"
        Rectangle {
            color: Theme.colors.surface
            width: 280
            height: parent.height
            VoiceBar {
                width: parent.width
                anchors.bottom: parent.bottom
                placement: "column"
                screen: VoiceBarTest.makeBar(columnPage.status)
            }
        }
    }

    Component { id: stripIn; StripPage { status: "in" } }
    Component { id: stripSharing; StripPage { status: "sharing" } }
    Component { id: stripLost; StripPage { status: "lost" } }
    Component {
        id: stripMenu
        StripPage {
            id: menuPage
            status: "in"
            Component.onCompleted: Qt.callLater(() => pages.openMenu(menuPage))
        }
    }
    Component { id: columnCamera; ColumnPage { status: "camera" } }
    Component { id: columnClosed; ColumnPage { status: "closed" } }
    Component {
        id: noiseControl
        Item {
            Component.onCompleted: VoiceBarTest.setHighOffered("checking")
            Component.onDestruction: VoiceBarTest.setHighOffered("offered")
            Column {
                x: 24
                y: 24
                width: 320
                spacing: 32
                NoiseSuppressionLevelControl {
                    width: parent.width
                    control: VoiceBarTest.makeNoiseControl()
                    keyPrefix: "voice_video_noise_suppression"
                }
                MicLevelLine { width: parent.width; feed: null }
            }
        }
    }
    Component {
        id: returnMark
        Item {
            Rectangle {
                color: Theme.colors.surface
                width: 72
                height: parent.height
                VoiceReturnMark { x: 14; y: 24; screen: VoiceBarTest.makeBar("sharing") }
            }
        }
    }
    Component { id: shellWithStrip; RouterView { router: Navigation.router } }
    Component {
        id: shareBoxFromBar
        Rectangle {
            color: Theme.colors.scrim
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(560, parent.width - 48)
                height: box.implicitHeight
                radius: 14
                color: Theme.colors.surfaceRaised
                border.width: 1
                border.color: Theme.colors.border
                ShareBoxDialog {
                    id: box
                    width: parent.width
                    box: VoiceShareBoxes.openFromBar()
                }
            }
        }
    }
}
