import QtQuick
import Kavru.Design
import Kavru.Emoji

// The quick reactions inside the React popover (or its compact sheet): a
// pick closes it with the emoji, "more" with an empty pick.
QuickReactionsRow {
    id: quick
    property var host: null

    // Popover bodies take no properties: the choice being opened.
    Component.onCompleted: quick.choice = Emoji.openingChoice
    onPick: (value) => quick.host ? quick.host.finish(value) : Surfaces.closePopover(quick, value)
    onMore: quick.host ? quick.host.finish("") : Surfaces.closePopover(quick, "")
}
