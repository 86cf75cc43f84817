import QtQuick
import Kavru.Design

// A user's circular avatar that follows the face directory: the picture of
// the latest stamp, the deleted state, and, with `openPicture`, a click
// target over a shown picture.
Item {
    id: root
    property string userId: ""
    property string name: ""
    property real size: 40
    property string dot: "none"
    property var openPicture: null

    readonly property alias source: face
    readonly property bool clickable: !face.deleted && face.hasPicture && typeof openPicture === "function"

    implicitWidth: size
    implicitHeight: size

    FaceSource {
        id: face
        kind: "user"
        ownerId: root.userId
    }

    InitialsAvatar {
        anchors.fill: parent
        size: root.size
        name: face.deleted ? DesignTexts.deletedAccount : root.name
        deleted: face.deleted
        presence: face.deleted ? "none" : root.dot
        image: face.bytes
        Accessible.ignored: root.clickable
    }

    MouseArea {
        objectName: "user-avatar-open-picture"
        anchors.fill: parent
        enabled: root.clickable
        visible: root.clickable
        cursorShape: Qt.PointingHandCursor
        onClicked: root.openPicture()
        Accessible.role: Accessible.Button
        Accessible.name: DesignTexts.openProfilePicture
    }
}
