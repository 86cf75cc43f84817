import QtQuick
import Kavru.Design
import Kavru.Composer

// The bar shown instead of the reply bar while an edit is open; closing it
// ends the edit.
ComposerBar {
    objectName: "editing-bar"
    closeTooltip: ComposerTexts.cancelEdit
    Row {
        spacing: 6
        KIcon {
            name: "edit"
            size: 14
            anchors.verticalCenter: parent.verticalCenter
        }
        StyledText {
            objectName: "editing-bar-text"
            text: ComposerTexts.editingMessage
            textStyle: "caption"
            weight: 500
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
