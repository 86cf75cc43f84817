import QtQuick
import Kavru.Design

// The header glyph of a room: the globe for a text channel (opens the
// community sheet), the lock for the others (does nothing).
Item {
    id: glyph
    property string kind: "text"
    property var bots: null     // list of bot names, or null without bots
    implicitWidth: 18
    implicitHeight: 18
    Accessible.role: kind === "text" ? Accessible.Button : Accessible.Graphic
    Accessible.name: kind === "text" ? DesignTexts.roomCommunity : DesignTexts.roomEncrypted

    KIcon {
        anchors.centerIn: parent
        name: glyph.kind === "text" ? "public" : "lock"
        size: 14
        color: glyph.kind === "text" ? Theme.colors.textFaint : Theme.colors.success
    }
    MouseArea {
        objectName: glyph.kind === "text" ? "community-header-glyph" : ""
        anchors.fill: parent
        enabled: glyph.kind === "text"
        hoverEnabled: true
        cursorShape: glyph.kind === "text" ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: Surfaces.showCommunityRoomSheet(glyph, glyph.bots)
    }
    HoverHandler { id: hover }
    ToolTipLabel { text: glyph.Accessible.name; shown: glyph.kind !== "text" && hover.hovered }
}
