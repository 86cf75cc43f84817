import QtQuick
import Kavru.Design
import Kavru.Account

// One device: its platform glyph (or the given leading view), platform
// name, label and added date, and "This device" when marked.
Rectangle {
    id: row
    property string title: ""
    property string subtitle: ""
    property string iconName: "devices_other"
    property bool current: false
    property bool markCurrent: true
    property bool selected: false
    property bool tappable: true
    property Component leading: null
    signal tapped()
    implicitHeight: Math.max(64, texts.height + 24)
    radius: 8
    color: selected ? Theme.colors.accentSoft : mouse.containsMouse && tappable ? Theme.colors.hover : "transparent"

    Loader {
        id: lead
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: row.leading ? row.leading : glyph
    }
    Component {
        id: glyph
        KIcon { name: row.iconName; size: 24 }
    }
    Column {
        id: texts
        x: lead.x + Math.max(24, lead.width) + 16
        width: row.width - x - chip.width - 24
        anchors.verticalCenter: parent.verticalCenter
        StyledText {
            width: parent.width
            elide: Text.ElideRight
            textStyle: "body"
            weight: 500
            text: row.title
        }
        StyledText {
            width: parent.width
            elide: Text.ElideRight
            textStyle: "small"
            color: Theme.colors.textMuted
            text: row.subtitle
        }
    }
    KChip {
        id: chip
        objectName: "device-this-device"
        visible: row.markCurrent && row.current
        width: visible ? implicitWidth : 0
        label: AccountTexts.thisDevice
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: row.tappable
        cursorShape: row.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.tapped()
        z: -1
    }
}
