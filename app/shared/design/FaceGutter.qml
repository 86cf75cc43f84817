import QtQuick
import Kavru.Design

// The left gutter of message rows: a 32-px slot and a 10-px gap, with the
// sender's avatar when `showFace`.
Item {
    property string userId: ""
    property string name: ""
    property bool showFace: true
    implicitWidth: 42
    implicitHeight: 32
    UserAvatar {
        visible: parent.showFace
        userId: parent.userId
        name: parent.name
        size: 32
        Accessible.ignored: true
    }
}
