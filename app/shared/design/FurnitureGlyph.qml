import QtQuick
import Kavru.Design

Rectangle {
    property string icon: ""
    property color glyphColor: Theme.colors.accent
    property real side: 32
    width: side
    height: side
    radius: 8
    color: Design.withAlpha(glyphColor, 0.14)
    Accessible.ignored: true
    KIcon { anchors.centerIn: parent; name: parent.icon; size: parent.side * 0.5625; color: parent.glyphColor }
}
