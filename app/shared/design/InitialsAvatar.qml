import QtQuick
import Kavru.Design

// A circular avatar: picture or initials on `initialsGround`, the deleted
// icon for a deleted account, and a presence dot ("none", "online",
// "away", "offline").
Item {
    id: root
    property string name: ""
    property real size: 40
    property string presence: "none"
    property var image: undefined   // picture bytes
    property bool deleted: false

    readonly property bool showsImage: !deleted && pictureItem.valid
    readonly property var presenceWords: ({
        online: DesignTexts.online,
        away: DesignTexts.away,
        offline: DesignTexts.offline
    })

    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.StaticText
    Accessible.name: presence !== "none" ? name + ", " + presenceWords[presence] : name

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.colors.initialsGround
    }
    RoundedImage {
        id: pictureItem
        anchors.fill: parent
        radius: -1
        bytes: root.image !== undefined && root.image !== null ? root.image : ""
        visible: root.showsImage
    }
    KIcon {
        objectName: "avatar-deleted-icon"
        visible: root.deleted
        // The glyph is laid out only where it shows: every avatar of a long
        // list has this icon.
        name: root.deleted ? "person_outline" : ""
        size: root.size * 0.6
        anchors.centerIn: parent
        color: Theme.colors.initialsText
    }
    StyledText {
        objectName: "avatar-initials"
        visible: !root.deleted && !root.showsImage
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: Design.initialsOf(root.name, Theme.language)
        textStyle: "micro"
        weight: 500
        font.pixelSize: Math.max(1, Math.round(root.size * 0.4))
        lineHeight: Math.round(root.size * 0.4)
        color: Theme.colors.initialsText
        Accessible.ignored: true
    }
    Rectangle {
        objectName: "avatar-presence-dot"
        visible: root.presence !== "none" && !root.deleted
        width: root.size / 3.5
        height: width
        radius: width / 2
        x: root.size - width + 1
        y: root.size - height + 1
        color: root.presence === "online" ? Theme.colors.success
             : root.presence === "away" ? Theme.colors.warning : Theme.colors.surface
        border.width: 1.5
        border.color: root.presence === "offline" ? Theme.colors.textFaint : Theme.colors.canvas
    }
}
