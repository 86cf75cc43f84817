import QtQuick
import Kavru.Design
import Kavru.Calls

// A promoted picture filling the window, with a control bar along the
// bottom that fades 3 s after the pointer last moved (never while it rests
// on the bar). The facade puts the window into full screen while the view
// lives; Escape, the exit action and the desktop's own exit call
// `exitAction`.
FocusScope {
    id: view
    objectName: "share-full-screen"
    required property ShareFullScreenFacade facade
    property var tile: ({})
    property Item picture: null
    property var exitAction: null
    property var letGoAction: null
    property var leaveAction: null
    // None disables the mute action.
    property var toggleMuteAction: null
    property bool muted: false
    property string pushToTalkCaption: ""
    property bool accessibleNavigation: false

    readonly property bool labelled: facade.labelledActions(bar.width)
    focus: true
    Component.onCompleted: {
        forceActiveFocus()
        facade.setAccessibleNavigation(accessibleNavigation)
    }
    onAccessibleNavigationChanged: facade.setAccessibleNavigation(accessibleNavigation)
    Keys.onEscapePressed: facade.exitPressed()

    Connections {
        target: view.facade
        function onExitWanted() { if (typeof view.exitAction === "function") view.exitAction() }
    }

    onPictureChanged: if (picture) {
        picture.parent = pictureHolder
        picture.anchors.fill = pictureHolder
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
    Item {
        id: pictureHolder
        objectName: "share-full-screen-picture"
        anchors.fill: parent
        Accessible.role: Accessible.Graphic
        Accessible.name: StageWords.revision, StageWords.fullScreenLabel(view.tile)
    }

    MouseArea {
        objectName: "share-full-screen-touch"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: view.facade.controlsShown ? Qt.ArrowCursor : Qt.BlankCursor
        onPositionChanged: view.facade.pointerMoved()
        onReleased: view.facade.tapped(false)
    }
    TapHandler {
        acceptedDevices: PointerDevice.TouchScreen
        onTapped: view.facade.tapped(true)
    }

    Item {
        id: bar
        objectName: "share-full-screen-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: barRow.implicitHeight + 24 + 12
        opacity: view.facade.controlsShown ? 1 : 0
        enabled: view.facade.controlsShown
        Behavior on opacity {
            enabled: !Theme.reducedMotion
            NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] }
        }
        HoverHandler {
            onHoveredChanged: view.facade.pointerOverBar(hovered)
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.87) }
            }
        }
        Row {
            id: barRow
            x: 20
            y: 24
            width: parent.width - 40
            spacing: 6
            KIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: view.tile.screenShare ? "screen_share" : "videocam"
                size: 16
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            StyledText {
                objectName: "share-full-screen-caption"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, barRow.width - x - caption.width - actions.width - 12)
                text: StageWords.revision, StageWords.caption(view.tile)
                color: "white"
                weight: 500
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            StyledText {
                id: caption
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                width: visible ? implicitWidth : 0
                text: view.pushToTalkCaption
                textStyle: "small"
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            Row {
                id: actions
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    model: [
                        { key: "share-full-screen-mute", icon: view.muted ? "mic_off" : "mic",
                          label: view.muted ? CallsTexts.unmute : CallsTexts.mute, danger: false,
                          action: view.toggleMuteAction },
                        { key: "share-full-screen-leave", icon: "call_end", label: CallsTexts.leave, danger: true,
                          action: view.leaveAction },
                        { key: "share-full-screen-let-go", icon: "close",
                          label: (StageWords.revision, StageWords.letGoLabel(view.tile)), danger: false,
                          action: view.letGoAction },
                        { key: "share-full-screen-exit", icon: "fullscreen_exit", label: CallsTexts.exitFullScreen,
                          danger: false, action: function () { view.facade.exitPressed() } },
                    ]
                    delegate: KButton {
                        required property var modelData
                        objectName: modelData.key
                        kind: view.labelled ? "text" : "icon"
                        iconName: modelData.icon
                        iconSize: view.labelled ? 16 : 20
                        text: view.labelled ? modelData.label : ""
                        hoverLabel: view.labelled ? "" : modelData.label
                        Accessible.name: modelData.label
                        foreground: modelData.danger ? Theme.colors.danger : "white"
                        minHeight: view.labelled ? 36 : 44
                        width: view.labelled ? implicitWidth : 44
                        leftPadding: view.labelled ? 8 : 12
                        rightPadding: leftPadding
                        enabled: typeof modelData.action === "function"
                        onClicked: modelData.action()
                    }
                }
            }
        }
    }
}
