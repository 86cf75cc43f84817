import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Forwarding

// One destination of the forward picker: a check box showing whether it is
// chosen (disabled once five others are), its title, and for channels a
// lock, the server's name and the cost line.
SelectableRow {
    id: row
    objectName: "forward-row-" + rowId
    property string kind: "conversation"
    property string title: ""
    property string subtitle: ""
    property bool costLine: false
    property bool dense: false
    required property var controller
    readonly property bool chosen: controller.count >= 0 && controller.contains(rowId)
    readonly property bool choosable: chosen || !controller.atLimit
    plainTap: function() { row.controller.toggle(row.rowId) }

    implicitHeight: Math.max(dense ? 40 : 52, lines.implicitHeight + 12)
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        color: area.containsMouse ? Theme.colors.hover : "transparent"
    }
    KCheckBox {
        id: box
        objectName: "forward-check-" + row.rowId
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        checked: row.chosen
        enabled: row.choosable
        onClicked: {
            checked = Qt.binding(function() { return row.chosen })
            row.controller.toggle(row.rowId)
        }
    }
    Column {
        id: lines
        anchors.left: box.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        Row {
            spacing: 6
            width: parent.width
            StyledText {
                text: row.title
                elide: Text.ElideRight
                width: Math.min(implicitWidth, parent.width - 24)
                maximumLineCount: 1
            }
            KIcon {
                visible: row.kind !== "conversation"
                name: "lock"
                size: 14
                color: Theme.colors.textFaint
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        StyledText {
            visible: row.subtitle.length > 0
            width: parent.width
            text: row.subtitle
            textStyle: "small"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
        }
        StyledText {
            objectName: "forward-cost-" + row.rowId
            visible: row.costLine
            width: parent.width
            text: ForwardingTexts.reuploads
            textStyle: "small"
            color: Theme.colors.textFaint
        }
    }
    MouseArea {
        id: area
        anchors.left: lines.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        hoverEnabled: true
        enabled: row.choosable
        onClicked: (mouse) => row.tap(mouse.modifiers)
    }
}
