import QtQuick
import Kavru.Account

// Rebuilds its view whenever the block list changes: `builder` gets the
// person as `person` ({userId, username, displayName}, or null when not
// blocked). An empty user id (a group conversation) builds once with null.
Loader {
    id: root
    property string userId: ""
    property Component builder: null
    readonly property var person: userId.length > 0 && AccountBlocks.revision >= 0 ? (AccountBlocks.person(userId) || null) : null
    sourceComponent: builder
    onPersonChanged: if (item && item.hasOwnProperty("person")) item.person = person
    onLoaded: if (item.hasOwnProperty("person")) item.person = person
}
