import QtQuick
import Kavru.Theme
import Kavru.Design
import Kavru.App

// A layer over the application that is empty unless an update is ready, or
// an install asked from the card runs or failed: then a card in the
// bottom-right corner. The rest stays usable.
Item {
    id: layer
    property UpdatePromptFacade facade: null
    readonly property string stage: facade ? facade.stage : "none"

    KCard {
        id: card
        objectName: "update-prompt"
        visible: layer.stage !== "none"
        width: Math.min(440, layer.width - 48)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        Accessible.role: Accessible.AlertMessage
        Accessible.name: layer.facade ? layer.facade.title : ""

        Column {
            width: parent.width
            spacing: 12
            StyledText {
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "labelStrong"
                text: layer.facade ? layer.facade.title : ""
            }
            StyledText {
                objectName: "update-prompt-body"
                width: parent.width
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: layer.facade ? layer.facade.body : ""
            }
            KButton {
                objectName: "update-prompt-address-link"
                visible: layer.stage === "failed" && layer.facade.address !== ""
                kind: "text"
                contentItem: StyledText {
                    objectName: "update-prompt-address"
                    color: Theme.colors.accent
                    text: layer.facade ? layer.facade.address : ""
                }
                onClicked: layer.facade.openAddress()
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                KButton {
                    objectName: "update-later"
                    visible: layer.stage === "ready" || layer.stage === "updating"
                    enabled: layer.stage === "ready"
                    kind: "outlined"
                    text: AppTexts.later
                    onClicked: layer.facade.later()
                }
                KButton {
                    objectName: "update-install"
                    visible: layer.stage === "ready" || layer.stage === "updating"
                    enabled: layer.stage === "ready"
                    kind: "filled"
                    text: layer.stage === "updating" ? AppTexts.updating : AppTexts.installAndRestart
                    onClicked: layer.facade.install()
                }
                KButton {
                    objectName: "update-close"
                    visible: layer.stage === "failed"
                    kind: "filled"
                    text: AppTexts.close
                    onClicked: layer.facade.close()
                }
            }
        }
    }
}
