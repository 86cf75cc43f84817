import QtQuick
import Kavru.Design
import Kavru.Emoji

// The quick reactions inside the React popover (or its compact sheet): a
// pick closes it with the emoji, "more" with an empty pick. It shows the
// message's present choice and closes without a pick once there is none
// (the message went).
QuickReactionsRow {
    id: quick
    property var host: null
    // Answers the present choice.
    property var source: null

    choice: typeof quick.source === "function" ? quick.source() : null

    function finish(value) {
        if (quick.host)
            quick.host.finish(value)
        else
            Surfaces.closePopover(quick, value)
    }

    // Popover bodies take no properties: the choice being opened.
    Component.onCompleted: quick.source = Emoji.openingChoice
    onChoiceChanged: {
        if (quick.source !== null && quick.choice === null)
            Qt.callLater(quick.finish, undefined)
    }
    onPick: (value) => quick.finish(value)
    onMore: quick.finish("")
}
