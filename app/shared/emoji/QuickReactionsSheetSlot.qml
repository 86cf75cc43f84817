import QtQuick
import Kavru.Emoji

// The quick reactions heading a message's action sheet: a pick closes the
// sheet, then toggles; "more" closes it and opens the picker at the context
// that opened the sheet, when that is still shown.
QuickReactionsRow {
    id: slot
    property Item context: null
    // Pops the sheet's route.
    property var closeSheet: null
    // Optional: a function answering the message's present choice, which the
    // picker opened by "more" applies to.
    property var source: null

    onPick: (value) => {
        if (typeof slot.closeSheet === "function")
            slot.closeSheet()
        if (slot.choice)
            slot.choice.toggle(value)
    }
    onMore: {
        if (typeof slot.closeSheet === "function")
            slot.closeSheet()
        if (slot.context && slot.context.visible)
            Emoji.pickFromPicker(slot.context, slot.source !== null ? slot.source : slot.choice)
    }
}
