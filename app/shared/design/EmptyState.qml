import QtQuick
import Kavru.Design

// A title, an optional body and optional actions, without a glyph.
Column {
    id: root
    property string title: ""
    property string body: ""
    property bool compact: false
    default property alias actions: actionFlow.children

    leftPadding: 24
    rightPadding: 24
    topPadding: 40
    bottomPadding: 40

    StyledText {
        objectName: "empty-state-title"
        width: root.width - 48
        text: root.title
        textStyle: root.compact ? "itemTitle" : "heading"
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 6; visible: root.body.length > 0 }
    StyledText {
        objectName: "empty-state-body"
        visible: root.body.length > 0
        width: root.width - 48
        text: root.body
        textStyle: "bodyDense"
        color: Theme.colors.textMuted
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 16; visible: actionFlow.children.length > 0 }
    Flow {
        id: actionFlow
        visible: children.length > 0
        width: root.width - 48
        spacing: 8
    }
}
