import QtQuick
import Kavru.Design

// The boxed note above a form: a title, an optional body, and the warning
// look (danger ground, amber glyph) or the plain one.
Item {
    id: notice
    property string title: ""
    property string body: ""
    property bool warning: false
    width: parent ? parent.width : 300
    height: box.height + 20

    Rectangle {
        id: box
        width: parent.width
        height: content.height + 24
        radius: 8
        color: notice.warning ? Theme.colors.dangerSoft : Theme.colors.surface
        border.width: 1
        border.color: Theme.colors.border

        Column {
            id: content
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 4
            Row {
                width: parent.width
                spacing: 6
                KIcon {
                    name: notice.warning ? "warning_amber" : "info_outline"
                    size: 16
                    color: notice.warning ? Theme.colors.dangerText : Theme.colors.accentText
                    anchors.top: parent.top
                    anchors.topMargin: 1
                }
                StyledText {
                    objectName: notice.objectName + "-title"
                    width: parent.width - 22
                    wrapMode: Text.Wrap
                    textStyle: "small"
                    weight: 500
                    color: Theme.colors.text
                    text: notice.title
                }
            }
            StyledText {
                objectName: notice.objectName + "-body"
                visible: notice.body.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "caption"
                color: Theme.colors.textMuted
                text: notice.body
            }
        }
    }
}
