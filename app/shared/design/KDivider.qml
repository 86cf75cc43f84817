import QtQuick
import Kavru.Design

// The theme's divider: a 1-px line in `border` taking 1 px of space,
// horizontal unless `vertical`.
Rectangle {
    property bool vertical: false
    implicitWidth: vertical ? 1 : 100
    implicitHeight: vertical ? 100 : 1
    color: Theme.colors.border
    Accessible.ignored: true
}
