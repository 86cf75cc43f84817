pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Emoji

// The emoji picker and the reactions as surfaces open them.
QtObject {
    id: emoji

    // Opens the picker next to `anchor` (a sheet on a compact window) and
    // calls onPicked(emoji), or onPicked(undefined) when it closed without
    // a choice.
    function showEmojiPicker(anchor, onPicked) {
        return Surfaces.showAnchoredPopover(anchor, pickerBody, EmojiTexts.emoji, 352, { alignment: "end" },
                                            (value) => { if (typeof onPicked === "function") onPicked(value) })
    }

    // Opens the picker at `anchor` and toggles what comes back.
    function pickFromPicker(anchor, choice) {
        return showEmojiPicker(anchor, (value) => {
            if (value !== undefined && value !== null && value !== "" && choice)
                choice.toggle(value)
        })
    }

    // The quick reactions as a popover (a sheet on a compact window); "more"
    // goes on to the picker at the same anchor while it is still shown.
    function pickReaction(anchor, choice) {
        // Popover bodies take no properties: the body reads its choice once.
        openingChoice = choice
        return Surfaces.showAnchoredPopover(anchor, quickBody, EmojiTexts.react, 296, {}, (value) => {
            if (value === undefined || value === null)
                return
            if (value !== "") {
                choice.toggle(value)
            } else if (anchor && anchor.visible) {
                pickFromPicker(anchor, choice)
            }
        })
    }

    // Who reacted; the sheet closes by itself.
    function showReactors(context, nameOf, selfUserId, tallies) {
        return Surfaces.showAdaptiveSheet(context, reactorsBody, {
            properties: { nameOf: nameOf, selfUserId: selfUserId, tallies: tallies }
        }, null)
    }

    // The quick reactions heading a message's action sheet: `closeSheet`
    // pops the sheet; a pick toggles after it, "more" opens the picker at
    // `context` when that is still shown.
    function quickReactionsInSheet(context, choice, closeSheet) {
        return quickInSheet.createObject(null, { context: context, choice: choice, closeSheet: closeSheet })
    }

    property var openingChoice: null

    readonly property Component pickerBody: Component {
        EmojiPicker {}
    }
    readonly property Component quickBody: Component {
        QuickReactionsRow {
            id: quick
            property var host: null
            Component.onCompleted: quick.choice = emoji.openingChoice
            onPick: (value) => quick.host ? quick.host.finish(value) : Surfaces.closePopover(quick, value)
            onMore: quick.host ? quick.host.finish("") : Surfaces.closePopover(quick, "")
        }
    }
    readonly property Component reactorsBody: Component {
        ReactorsSheet {}
    }
    readonly property Component quickInSheet: Component {
        QuickReactionsRow {
            id: inSheet
            property Item context: null
            property var closeSheet: null
            onPick: (value) => {
                if (typeof inSheet.closeSheet === "function")
                    inSheet.closeSheet()
                inSheet.choice.toggle(value)
            }
            onMore: {
                if (typeof inSheet.closeSheet === "function")
                    inSheet.closeSheet()
                if (inSheet.context && inSheet.context.visible)
                    emoji.pickFromPicker(inSheet.context, inSheet.choice)
            }
        }
    }
}
