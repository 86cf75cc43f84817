import QtQuick
import Kavru.Design

// A rounded-square avatar of a group or server: picture, or letters on the
// avatar ground picked by the name.
Item {
    id: root
    property string name: ""
    property real size: 40
    property var image: undefined
    property string letters: ""

    readonly property int groundIndex: Design.groundIndexOf(name)
    readonly property int cornerRadius: Design.squircleRadius(size)

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.StaticText
    Accessible.name: name

    Rectangle {
        objectName: "squircle-ground"
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.colors.avatarGrounds[root.groundIndex]
    }
    RoundedImage {
        id: pictureItem
        anchors.fill: parent
        radius: root.cornerRadius
        bytes: root.image !== undefined && root.image !== null ? root.image : ""
    }
    StyledText {
        objectName: "squircle-letters"
        visible: !pictureItem.valid
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        text: root.letters.length > 0 ? root.letters : Design.initialsOf(root.name, Theme.language)
        textStyle: "micro"
        weight: 500
        font.pixelSize: Math.max(1, Math.round(root.size * 0.375))
        lineHeight: Math.round(root.size * 0.375)
        color: Theme.colors.avatarInks[root.groundIndex]
        Accessible.ignored: true
    }
}
