import QtQuick
import Kavru.Design
import Kavru.Channel

// The options of one command blank: the title, a search field from nine
// options, then the options, the loading mark, the failure line, or the
// line saying there is nothing to pick. A tap picks.
FocusScope {
    id: body
    objectName: "command-picker"
    property CommandPickerSheet sheet: null
    property var host: null
    width: parent ? parent.width : 380
    implicitHeight: column.implicitHeight + 32
    focus: true

    Column {
        id: column
        x: 16
        y: 16
        width: body.width - 32
        spacing: 8

        StyledText {
            width: parent.width
            text: body.sheet ? body.sheet.title : ""
            textStyle: "dialogTitle"
            elide: Text.ElideRight
        }
        KDivider { width: parent.width }
        KTextField {
            id: search
            objectName: "command-picker-search"
            visible: body.sheet !== null && body.sheet.hasSearch
            width: parent.width
            placeholderText: CommandTexts.search
            onTextChanged: if (body.sheet) body.sheet.search(text)
            Component.onCompleted: if (visible) forceActiveFocus()
            onVisibleChanged: if (visible) forceActiveFocus()
        }
        KBusyIndicator {
            objectName: "command-picker-loading"
            visible: body.sheet !== null && body.sheet.phase === "loading"
            running: visible
            size: 22
            anchors.horizontalCenter: parent.horizontalCenter
        }
        StyledText {
            objectName: "command-picker-line"
            visible: body.sheet !== null && (body.sheet.phase === "failed" || body.sheet.phase === "empty")
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: body.sheet && body.sheet.phase === "failed" ? CommandTexts.loadFailed : CommandTexts.nothingToPick
        }
        ListView {
            id: options
            objectName: "command-picker-options"
            width: parent.width
            height: Math.min(count * 40, 320)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: body.sheet ? body.sheet.options : []
            delegate: Rectangle {
                id: option
                required property var modelData
                required property int index
                objectName: modelData.key
                width: options.width
                height: 40
                radius: 6
                color: area.containsMouse ? Theme.colors.hover : "transparent"
                KIcon {
                    id: icon
                    visible: option.modelData.icon !== ""
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: option.modelData.icon
                    size: 18
                    color: Theme.colors.textMuted
                }
                Row {
                    x: icon.visible ? 34 : 10
                    width: parent.width - x - 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    StyledText {
                        text: option.modelData.label
                        textStyle: "bodyDense"
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width * 0.6)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    BotTag { visible: option.modelData.bot; anchors.verticalCenter: parent.verticalCenter }
                    StyledText {
                        visible: text !== ""
                        text: option.modelData.subLabel
                        textStyle: "small"
                        color: Theme.colors.textMuted
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width * 0.35)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: body.sheet.choose(option.index)
                }
            }
        }
    }
}
