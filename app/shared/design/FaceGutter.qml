import QtQuick
import Kavru.Design

// The left gutter of message rows: a 32-px slot and a 10-px gap, with the
// sender's avatar when `showFace`.
Item {
    id: gutter
    property string userId: ""
    property string name: ""
    property bool showFace: true
    implicitWidth: 42
    implicitHeight: 32
    // Only a gutter that shows a face makes one: in a thread most rows of
    // a run leave their gutter empty.
    Loader {
        active: gutter.showFace
        sourceComponent: UserAvatar {
            userId: gutter.userId
            name: gutter.name
            size: 32
            Accessible.ignored: true
        }
    }
}
