import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// The theme's floating action button: a glyph in onAccent on an accent
// ground with radius 12, lifted by an elevation of 2 (3 while hovered,
// 2 while focused or pressed), drawn as a soft shadow under it.
T.Button {
    id: fab
    property string iconName: "add"
    property string hoverLabel: ""
    readonly property int elevation: hovered && !down ? 3 : 2

    implicitWidth: 56
    implicitHeight: 56
    padding: 16
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.Button
    Accessible.name: text.length > 0 ? text : hoverLabel

    Keys.onReturnPressed: (event) => { fab.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { fab.clicked(); event.accepted = true }

    contentItem: Item {
        KIcon {
            objectName: "floating-button-icon"
            anchors.centerIn: parent
            name: fab.iconName
            size: 24
            color: Theme.colors.onAccent
        }
    }

    background: Item {
        Rectangle {
            objectName: "floating-button-ground"
            anchors.fill: parent
            radius: 12
            color: Theme.colors.accent
            ElevationShadow {
                objectName: "floating-button-shadow"
                elevation: fab.elevation
                color: "black"
            }
            // Hover and press overlays in the foreground colour.
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Design.withAlpha(Theme.colors.onAccent,
                                        fab.down ? 0.12 : fab.hovered ? 0.08 : 0)
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.width: 2
                border.color: Theme.colors.onAccent
                visible: fab.visualFocus
            }
        }
    }

    ToolTipLabel {
        text: fab.hoverLabel
        shown: fab.hovered && fab.hoverLabel.length > 0 && Design.hoverLabelsAvailable(fab)
    }
}
