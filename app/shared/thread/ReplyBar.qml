import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread

// The bar above the composer while a reply is written: "Replying to " and
// the author, then the quote line; its close button cancels the reply.
ComposerBar {
    id: bar
    objectName: "reply-bar"
    required property var quote
    signal cancelled()

    readonly property var facts: ThreadSupport.quote(quote || {}, Theme.language)
    closeTooltip: ThreadTexts.cancelReply
    onClosed: bar.cancelled()

    Row {
        spacing: 6
        width: parent ? parent.width : implicitWidth
        KIcon {
            name: "reply"
            size: 14
            color: Theme.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        UserName {
            id: author
            visible: false
            userId: bar.quote && !bar.facts.mine ? bar.quote.authorUserId : ""
            fallbackName: bar.facts.fallbackName
        }
        KText {
            id: who
            objectName: "reply-bar-author"
            text: ThreadSupport.replyingTo(bar.facts.mine ? bar.facts.fallbackName : author.text, Theme.language)
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.colors.text
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
        }
        KText {
            objectName: "reply-bar-line"
            text: bar.facts.line
            font.pixelSize: 12
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
            width: Math.max(0, parent.width - x)
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
