pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Emoji

// The emoji picker and the reactions as surfaces open them. The quick
// reactions heading a message's action sheet are the view
// QuickReactionsSheetSlot { context; choice; closeSheet }.
QtObject {
    id: emoji

    // Opens the picker next to `anchor` (a sheet on a compact window) and
    // calls onPicked(emoji), or onPicked(undefined) when it closed without
    // a choice.
    function showEmojiPicker(anchor, onPicked) {
        return Surfaces.showAnchoredPopover(anchor, pickerBody, EmojiTexts.emoji, 352, { alignment: "end" },
                                            (value) => { if (typeof onPicked === "function") onPicked(value) })
    }

    // The present choice of `choice`: a message's reaction choice, or a
    // function answering the present one (null once the message has gone).
    function presentOf(choice) {
        return typeof choice === "function" ? choice() : choice
    }

    // Opens the picker at `anchor` and toggles what comes back on the
    // present choice; onDone() (optional) once it has closed.
    function pickFromPicker(anchor, choice, onDone) {
        return showEmojiPicker(anchor, (value) => {
            const present = presentOf(choice)
            if (value !== undefined && value !== null && value !== "" && present)
                present.toggle(value)
            if (typeof onDone === "function")
                onDone()
        })
    }

    // The quick reactions as a popover (a sheet on a compact window); "more"
    // goes on to the picker at the same anchor while it is still shown.
    // Given a function answering the message's present choice, the popover
    // follows the tallies as they change, a pick applies to the present
    // choice, and the popover closes when the message goes. onDone()
    // (optional) once neither is open any more.
    function pickReaction(anchor, choice, onDone) {
        const done = () => { if (typeof onDone === "function") onDone() }
        const source = typeof choice === "function" ? choice : function() { return choice }
        // Popover bodies take no properties: the body reads its source once.
        openingChoice = source
        return Surfaces.showAnchoredPopover(anchor, quickBody, EmojiTexts.react, 296, {}, (value) => {
            const present = source()
            if (value === undefined || value === null || !present) {
                done()
            } else if (value !== "") {
                present.toggle(value)
                done()
            } else if (anchor && anchor.visible) {
                pickFromPicker(anchor, source, done)
            } else {
                done()
            }
        })
    }

    // Who reacted; the sheet closes by itself.
    function showReactors(context, nameOf, selfUserId, tallies) {
        return Surfaces.showAdaptiveSheet(context, reactorsBody, {
            properties: { nameOf: nameOf, selfUserId: selfUserId, tallies: tallies }
        }, null)
    }

    property var openingChoice: null

    // Made from their files, not named as types: the views themselves use
    // this singleton.
    readonly property Component pickerBody: Qt.createComponent(Qt.resolvedUrl("EmojiPicker.qml"))
    readonly property Component quickBody: Qt.createComponent(Qt.resolvedUrl("QuickReactionsPopoverBody.qml"))
    readonly property Component reactorsBody: Qt.createComponent(Qt.resolvedUrl("ReactorsSheet.qml"))
}
