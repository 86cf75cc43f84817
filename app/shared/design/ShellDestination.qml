import QtQuick
import Kavru.Design

// One destination of the shell's navigation, in the rail ("rail": 44×44)
// or the tab bar ("tab": pill and label), with its unread badge.
FocusScope {
    id: dest
    property string form: "rail"
    property string label: ""
    property string icon: ""
    property string selectedIcon: ""
    property Component face: null
    property bool selected: false
    property int count: 0
    property var tapAction: null

    readonly property bool rail: form === "rail"
    readonly property color glyphColor: selected ? Theme.colors.accent : Theme.colors.textMuted

    implicitWidth: rail ? 44 : 64
    implicitHeight: rail ? 44 : 64
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: Design.destinationSpoken(label, count)
    Accessible.selected: selected
    Keys.onReturnPressed: if (typeof tapAction === "function") tapAction()
    Keys.onSpacePressed: if (typeof tapAction === "function") tapAction()

    Rectangle {
        id: box
        objectName: "shell-destination-box"
        width: dest.rail ? 44 : 56
        height: dest.rail ? 44 : 32
        anchors.horizontalCenter: parent.horizontalCenter
        y: dest.rail ? 0 : 0
        radius: dest.rail ? 8 : 16
        color: dest.selected ? Theme.colors.accentSoft : mouse.containsMouse ? Theme.colors.hover : "transparent"

        Loader {
            active: dest.face !== null
            anchors.centerIn: parent
            sourceComponent: Item {
                width: dest.rail ? 32 : 28
                height: width
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 2
                    border.color: dest.selected ? Theme.colors.accent : "transparent"
                }
                Loader {
                    anchors.fill: parent
                    anchors.margins: 3
                    sourceComponent: dest.face
                }
            }
        }
        KIcon {
            visible: dest.face === null
            anchors.centerIn: parent
            name: dest.selected && dest.selectedIcon.length > 0 ? dest.selectedIcon : dest.icon
            size: dest.rail ? 20 : 18
            color: dest.glyphColor
        }
        CountBadge {
            objectName: "shell-destination-badge"
            visible: dest.count > 0
            count: dest.count
            tone: "personal"
            x: dest.rail ? parent.width - width + 2 : parent.width - width - 8
            y: dest.rail ? -2 : -6
            Accessible.ignored: true
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: Theme.colors.accent
            visible: dest.activeFocus
        }
    }
    StyledText {
        visible: !dest.rail
        anchors.horizontalCenter: parent.horizontalCenter
        y: box.height + 4
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: dest.label
        textStyle: "micro"
        weight: dest.selected ? 500 : 0
        color: dest.glyphColor
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (typeof dest.tapAction === "function") dest.tapAction()
    }
    HoverHandler { id: hover }
    ToolTipLabel { text: dest.label; shown: dest.rail && mouse.containsMouse && Design.hoverLabelsAvailable(dest) }
}
