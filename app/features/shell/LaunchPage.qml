import QtQuick
import Kavru.Design

// The first frame: the app mark while the stored session is examined.
Rectangle {
    objectName: "launch-page"
    property QtObject facade: null
    property var route: null
    color: Theme.colors.canvas
    AppMark { size: 48; anchors.centerIn: parent }
}
