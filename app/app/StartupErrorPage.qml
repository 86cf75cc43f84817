import QtQuick

// What stopped the start: the step and the error's line, and "Quit". Drawn
// with plain QtQuick, as the design may not be there when a start fails,
// in the colours of the palette in force: `colors` holds them by role name
// ("canvas", "text", "textMuted", "accent", "accentHover", "onAccent"), as
// the start hands them over or as the design's palette has them.
Rectangle {
    id: page
    objectName: "startup-error"
    required property var colors
    property bool dark: false
    property string title: ""
    property string step: ""
    property string error: ""
    property string quitText: ""
    signal quitRequested()

    readonly property color ink: colors.text
    readonly property color muted: colors.textMuted
    color: colors.canvas

    Column {
        anchors.centerIn: parent
        width: Math.min(380, page.width - 48)
        spacing: 12

        Image {
            objectName: "startup-error-mark"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            sourceSize.width: 96
            sourceSize.height: 96
            source: page.dark ? "qrc:/qt/qml/Kavru/Design/images/app_mark_white.png"
                              : "qrc:/qt/qml/Kavru/Design/images/app_mark.png"
        }
        Text {
            objectName: "startup-error-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: page.ink
            text: page.title
        }
        Text {
            objectName: "startup-error-step"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: page.muted
            text: page.step
        }
        TextEdit {
            objectName: "startup-error-line"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.family: "monospace"
            font.pixelSize: 13
            color: page.ink
            text: page.error
        }
        Rectangle {
            id: quit
            objectName: "startup-error-quit"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(96, quitLabel.implicitWidth + 32)
            height: 40
            radius: 8
            color: quitArea.pressed ? page.colors.accentHover : page.colors.accent
            activeFocusOnTab: true
            focus: true
            Accessible.role: Accessible.Button
            Accessible.name: page.quitText
            Keys.onReturnPressed: page.quitRequested()
            Keys.onEnterPressed: page.quitRequested()
            Keys.onSpacePressed: page.quitRequested()
            Text {
                id: quitLabel
                objectName: "startup-error-quit-label"
                anchors.centerIn: parent
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: page.colors.onAccent
                text: page.quitText
            }
            MouseArea {
                id: quitArea
                anchors.fill: parent
                onClicked: page.quitRequested()
            }
        }
    }
}
