import QtQuick
import Kavru.Design

// The unread count: the digits up to 99, then "99+"; announced with the
// exact count. Tone "personal" draws on badgeGround, "tag" on tagGround.
Rectangle {
    id: root
    property int count: 0
    property string tone: "personal"
    readonly property string shownText: Design.badgeText(count)
    readonly property string spokenText: Design.badgeSpoken(count, Theme.language)

    implicitHeight: 20
    implicitWidth: Math.max(20, label.implicitWidth + 12)
    radius: 6
    color: tone === "personal" ? Theme.colors.badgeGround : Theme.colors.tagGround

    Accessible.role: Accessible.StaticText
    Accessible.name: spokenText

    StyledText {
        id: label
        objectName: "count-badge-text"
        anchors.centerIn: parent
        text: root.shownText
        textStyle: "caption"
        weight: 500
        lineHeight: 12
        color: root.tone === "personal" ? Theme.colors.badgeText : Theme.colors.tagText
        Accessible.ignored: true
    }
}
