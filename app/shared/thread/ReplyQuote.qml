import QtQuick
import Kavru.Design
import Kavru.Thread

// The one-line quote inside a reply's bubble: a bar, the author, the kind's
// icon and the quote line. A click anywhere on it shows the quoted message.
Item {
    id: quoteView
    objectName: "reply-quote"
    // The row's "reply" map (targetId, authorUserId, authorLabel, mine,
    // text, kind, fileName, deleted).
    required property var quote
    // The widest the quote may be; its line is cut with an ellipsis there.
    property real maxWidth: 100000
    signal activated()

    readonly property var facts: ThreadSupport.quote(quote || {}, Theme.language)
    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight + 4

    Accessible.role: Accessible.Button
    Accessible.name: facts.fallbackName + ", " + facts.line
    Accessible.description: ThreadTexts.showTheMessage
    Accessible.onPressAction: quoteView.activated()

    Row {
        id: line
        y: 2
        spacing: 0
        Rectangle {
            width: 2; height: 14; radius: 1
            color: Theme.colors.accent
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: 6; height: 1 }
        Loader {
            id: author
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: quoteView.facts.mine ? ownName : liveName
        }
        Item { width: 6; height: 1 }
        KIcon {
            visible: quoteView.facts.icon.length > 0
            name: quoteView.facts.icon === "photo" ? "photo" : quoteView.facts.icon === "video" ? "videocam" : "description"
            size: 14
            color: Theme.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { visible: quoteView.facts.icon.length > 0; width: 4; height: 1 }
        KText {
            objectName: "reply-quote-line"
            text: quoteView.facts.line
            font.pixelSize: 12
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
            width: Math.max(0, Math.min(implicitWidth, quoteView.maxWidth - x))
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Component {
        id: ownName
        KText {
            objectName: "reply-quote-author"
            text: quoteView.facts.fallbackName
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.colors.accentText
            maximumLineCount: 1
        }
    }
    Component {
        id: liveName
        UserName {
            objectName: "reply-quote-author"
            userId: quoteView.quote ? quoteView.quote.authorUserId : ""
            fallbackName: quoteView.facts.fallbackName
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.colors.accentText
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: quoteView.activated()
    }
}
