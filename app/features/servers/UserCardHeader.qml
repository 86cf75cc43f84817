import QtQuick
import Kavru.Design
import Kavru.Servers

// The head of a member's card: name, handle and the roles held as chips.
Column {
    id: head
    objectName: "user-card-header"
    // The card being shown (set by `Servers.showUserCard`).
    property var card: Servers.shownCard
    property string style: "menu"
    readonly property real inset: style === "sheet" ? 16 : 12
    width: parent ? parent.width : 280
    topPadding: 10
    bottomPadding: 8
    spacing: 2

    StyledText {
        objectName: "user-card-name"
        x: head.inset
        width: head.width - 2 * head.inset
        elide: Text.ElideRight
        weight: 600
        text: (head.card.name || "") + (head.card.self ? ServersTexts.youSuffix : "")
    }
    StyledText {
        visible: (head.card.handle || "").length > 0
        x: head.inset
        width: head.width - 2 * head.inset
        elide: Text.ElideRight
        textStyle: "small"
        color: Theme.colors.textMuted
        text: head.card.handle || ""
    }
    Flow {
        objectName: "user-card-roles"
        visible: (head.card.roles || []).length > 0
        x: head.inset
        width: head.width - 2 * head.inset
        topPadding: 4
        spacing: 4
        Repeater {
            model: head.card.roles || []
            delegate: Rectangle {
                required property var modelData
                height: 22
                width: chipRow.implicitWidth + 12
                radius: 6
                color: Theme.colors.surfaceRaised
                Row {
                    id: chipRow
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Rectangle {
                        width: 8
                        height: 8
                        radius: 4
                        anchors.verticalCenter: parent.verticalCenter
                        color: modelData.color.length > 0 ? modelData.color : Theme.colors.textFaint
                    }
                    StyledText {
                        textStyle: "small"
                        weight: 500
                        text: modelData.name
                    }
                }
            }
        }
    }
}
