import QtQuick
import Kavru.Design
import Kavru.Channel

// The channel list's dialogs: the name form of a new or renamed channel
// and the delete confirmation (with the name to type for a secret
// channel); each answer goes back to the list. A failed level save shows
// its toast.
QtObject {
    id: dialogs
    property ChannelListFacade facade
    property Item context
    // The dialog shown last.
    property var lastSurface: null

    property Connections listen: Connections {
        target: dialogs.facade
        function onNameAsked(title, fieldLabel, confirmLabel, initial) {
            dialogs.lastSurface = Surfaces.showNameForm(dialogs.context, title, initial, confirmLabel, { label: fieldLabel },
                                  (name) => dialogs.facade.answerName(name))
        }
        function onConfirmAsked(title, message, confirmLabel, typedName) {
            dialogs.lastSurface = Surfaces.showConfirm(dialogs.context, title, message, confirmLabel,
                                 { typedName: typedName, cancelLabel: ChannelListTexts.cancel },
                                 (confirmed) => dialogs.facade.answerConfirm(confirmed))
        }
    }
    property Connections levelSaves: Connections {
        target: dialogs.facade ? dialogs.facade.levels : null
        function onSaveFailed(line) { Surfaces.showToast(dialogs.context, line, true) }
    }
}
