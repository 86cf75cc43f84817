import QtQuick
import Kavru.Design

Rectangle {
    property color dotColor: Theme.colors.accent
    property real size: 8
    width: size
    height: size
    radius: size / 2
    color: dotColor
}
