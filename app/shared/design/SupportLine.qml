import QtQuick
import Kavru.Design

// The support line: a text button inviting the user to write to the
// support address; pressing it opens a new mail to it in the mail program
// (a failure to open it is ignored). Centred in its column by its user.
KButton {
    id: line
    objectName: "support-email"
    kind: "text"
    width: parent ? Math.min(implicitWidth, parent.width) : implicitWidth
    text: links.text(Theme.language)
    Accessible.name: text
    onClicked: links.open()

    readonly property SupportLineSource links: SupportLineSource {}
}
