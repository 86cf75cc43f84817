import QtQuick
import Kavru.Design
import Kavru.Account

// The stage's panel: the top bar (back, the mark, the theme toggle) and the
// headline with the three feature lines.
Rectangle {
    id: panel
    property bool wide: true
    property string headline: ""
    property bool canGoBack: false
    property bool showFeatures: true
    signal backRequested()
    signal themeToggled()

    color: Theme.colors.accentSoft
    implicitHeight: wide ? 0 : chrome.height + textBlock.height + 8 + 24 + 40

    Row {
        id: chrome
        objectName: "auth-chrome"
        x: panel.canGoBack ? 12 : 24
        y: panel.wide ? 12 : 8
        width: panel.width - x - 12
        height: 44
        spacing: 0

        KButton {
            objectName: "auth-back"
            visible: panel.canGoBack
            kind: "icon"
            iconName: "arrow_back"
            iconSize: 20
            width: 44
            height: 44
            hoverLabel: AccountTexts.back
            onClicked: panel.backRequested()
        }
        Item { visible: panel.canGoBack; width: 12; height: 1 }
        Item {
            width: chrome.width - (panel.canGoBack ? 56 : 0) - toggle.width
            height: 44
            AppMark {
                size: 24
                withName: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        KButton {
            id: toggle
            objectName: "auth-theme-toggle"
            kind: "icon"
            iconName: Theme.dark ? "light_mode" : "dark_mode"
            iconSize: 20
            width: 44
            height: 44
            hoverLabel: Theme.dark ? AccountTexts.switchToLight : AccountTexts.switchToDark
            onClicked: panel.themeToggled()
        }
    }

    Column {
        id: textBlock
        x: 24
        width: panel.width - 48
        y: panel.wide ? chrome.y + chrome.height + Math.max(0, (panel.height - chrome.y - chrome.height - 32 - height) / 2)
                      : chrome.y + chrome.height + 24
        spacing: 0

        StyledText {
            objectName: "auth-headline"
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: panel.wide ? "display" : "headline"
            color: Theme.colors.text
            text: panel.headline
        }
        Item { width: 1; height: panel.showFeatures ? 20 : 0 }
        Repeater {
            model: panel.showFeatures ? [
                { icon: "lock_outline", highlighted: true, text: AccountTexts.featureMessages },
                { icon: "headset_mic", highlighted: true, text: AccountTexts.featureCalls },
                { icon: "public", highlighted: false, text: AccountTexts.featureCommunities }
            ] : []
            delegate: Item {
                required property var modelData
                width: textBlock.width
                height: line.height + 12
                KIcon {
                    id: glyph
                    name: modelData.icon
                    size: 18
                    color: modelData.highlighted ? Theme.colors.success : Theme.colors.textMuted
                }
                StyledText {
                    id: line
                    x: 30
                    width: parent.width - 30
                    wrapMode: Text.Wrap
                    textStyle: "bodyDense"
                    color: Theme.colors.textMuted
                    text: modelData.text
                }
            }
        }
    }
}
