import QtQuick
import Kavru.Design

// A user's live name: the directory's name, else the fallback; "Deleted
// account" while the user is deleted. Shown as plain text.
StyledText {
    id: root
    property string userId: ""
    property string fallbackName: ""
    readonly property bool deleted: source.deleted
    readonly property alias source: source

    text: source.name
    elide: Text.ElideRight
    maximumLineCount: 1

    UserNameSource {
        id: source
        userId: root.userId
        fallbackName: root.fallbackName
        language: Theme.language
    }
}
