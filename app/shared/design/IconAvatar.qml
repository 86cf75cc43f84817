import QtQuick
import Kavru.Design

// A group's or server's squircle avatar that follows the face directory.
SquircleAvatar {
    id: root
    property string kind: "group"
    property string ownerId: ""
    image: face.bytes

    FaceSource {
        id: face
        kind: root.kind
        ownerId: root.ownerId
    }
}
