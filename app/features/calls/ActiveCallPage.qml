import QtQuick
import QtQuick.Layouts
import Kavru.Design
import Kavru.Calls

// "/calls/active": the call while it connects and runs. With a picture on
// stage (the peer's screen or camera, or an own picture the user picked)
// it fills the black screen and the call's other pictures stack in a
// corner; without one it is the plain call screen (status, running time,
// the peer's avatar in the speaking ring, the name) whose chrome never
// fades. The minimise button leaves it while the call goes on.
Rectangle {
    id: page
    objectName: "active-call-page"
    required property CallScreenFacade facade
    property var route: null
    readonly property bool staged: page.facade.stageKey.length > 0
    color: page.staged ? "black" : Theme.colors.surface

    Connections {
        target: page.facade
        function onToast(text) { Surfaces.showToast(page, text, true) }
        function onShareBoxWanted() { page.showCallShareBox() }
    }

    // The call's share box over the screen, following the call's share
    // until it closes; the screen counts as covered meanwhile.
    function showCallShareBox() {
        page.facade.setCovered(true)
        return Surfaces.showDesignDialog(page, shareBoxComponent, {
            properties: { box: page.facade.openShareBox() },
            width: 560,
            panelName: "share-box-dialog"
        }, function () { page.facade.setCovered(false) })
    }

    Component {
        id: shareBoxComponent
        ShareBoxDialog {}
    }

    VideoPicture {
        objectName: page.facade.stageKey
        visible: page.staged
        anchors.fill: parent
        track: page.facade.stageTrack
        fit: "contain"
        mirrored: page.facade.stageMirrored
    }

    MouseArea {
        objectName: "active-call-touch"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: page.facade.touched()
        onPositionChanged: page.facade.pointerMoved()
    }

    CallScreenBody {
        id: body
        visible: !page.staged
        anchors.fill: parent
        anchors.bottomMargin: furniture.height + 24
        metrics: page.facade.bodyMetrics(height)

        Item { Layout.preferredHeight: body.metrics.topGap }
        StyledText {
            objectName: "active-call-status"
            Layout.fillWidth: true
            text: page.facade.title
            textStyle: "heading"
            horizontalAlignment: Text.AlignHCenter
        }
        Item { Layout.preferredHeight: 8 }
        StyledText {
            objectName: "active-call-duration"
            Layout.fillWidth: true
            Layout.preferredHeight: 16
            text: page.facade.durationText
            textStyle: "body"
            color: Theme.colors.textMuted
            horizontalAlignment: Text.AlignHCenter
        }
        Item { Layout.preferredHeight: 16 }
        Rectangle {
            objectName: "active-call-ring"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: body.metrics.avatarSize + 12
            implicitHeight: implicitWidth
            radius: width / 2
            color: "transparent"
            border.width: 3
            border.color: Design.withAlpha(Theme.colors.success, 0.0)
            UserAvatar {
                anchors.centerIn: parent
                userId: page.facade.peerUserId
                name: page.facade.peerName
                size: body.metrics.avatarSize
            }
        }
        Item { Layout.preferredHeight: 16 }
        UserName {
            objectName: "active-call-name"
            Layout.fillWidth: true
            userId: page.facade.peerUserId
            fallbackName: page.facade.peerName
            textStyle: "pageTitle"
            horizontalAlignment: Text.AlignHCenter
        }
        Item { Layout.preferredHeight: 24; visible: page.facade.connecting }
        KBusyIndicator {
            objectName: "active-call-busy"
            Layout.alignment: Qt.AlignHCenter
            visible: page.facade.connecting
        }
        Item { Layout.fillHeight: true }
    }

    CornerStackLayer {
        anchors.fill: parent
        stack: page.facade.cornerStack
        peerUserId: page.facade.peerUserId
        peerName: page.facade.peerName
        refusalLine: page.facade.cameraLine
    }

    // Over a picture: the top bar on a gradient from 87 % black, in white.
    Rectangle {
        objectName: "call-top-bar"
        visible: page.staged && opacity > 0
        opacity: page.facade.chromeShown ? 1 : 0
        Behavior on opacity {
            enabled: page.facade.chromeShown && !Theme.reducedMotion
            NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] }
        }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 80
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.87) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0) }
        }
        Row {
            x: 56
            y: 8
            height: 32
            spacing: 12
            UserName {
                objectName: "call-top-bar-name"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, page.width - 56 - 12 - duration.implicitWidth - 16)
                userId: page.facade.peerUserId
                fallbackName: page.facade.peerName
                textStyle: "bodyStrong"
                color: "white"
            }
            StyledText {
                id: duration
                objectName: "call-top-bar-duration"
                anchors.verticalCenter: parent.verticalCenter
                text: page.facade.durationText
                textStyle: "body"
                color: "white"
            }
        }
    }

    LiveBadge {
        objectName: "call-live"
        visible: page.facade.anyoneSharing && page.facade.chromeShown
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: page.staged ? 8 + (32 - height) / 2 : 8
    }

    KButton {
        objectName: "call-minimize"
        opacity: page.facade.chromeShown ? 1 : 0
        visible: opacity > 0
        // Fades in; goes at once.
        Behavior on opacity {
            enabled: page.facade.chromeShown && !Theme.reducedMotion
            NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] }
        }
        kind: "icon"
        iconName: "keyboard_arrow_down"
        foreground: page.staged ? "white" : Theme.colors.textMuted
        hoverLabel: CallsTexts.minimize
        x: 8
        y: 8
        onClicked: page.facade.minimize()
    }

    Item {
        id: furniture
        opacity: page.facade.chromeShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: page.facade.chromeShown && !Theme.reducedMotion
            NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] }
        }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        height: furnitureColumn.implicitHeight
        Column {
            id: furnitureColumn
            width: Math.min(parent.width, 420)
            anchors.horizontalCenter: parent.horizontalCenter
            SharingPill {
                visible: page.facade.sharing
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, furnitureColumn.width)
                line: page.facade.sharePill
                settingsAction: function () { page.showCallShareBox() }
                stopAction: function () { page.facade.stopShare() }
            }
            Item { width: 1; height: 16; visible: page.facade.sharing }
            CallControls {
                width: parent.width
                facade: page.facade
            }
            // While the camera starts or after it was refused.
            Item {
                objectName: "call-camera-line"
                visible: page.facade.cameraLineShown
                width: parent.width
                height: Math.max(56, refusal.implicitHeight + 12)
                StyledText {
                    id: refusal
                    objectName: "call-camera-refusal"
                    y: 12
                    width: parent.width
                    text: page.facade.cameraLine
                    textStyle: "small"
                    color: Theme.colors.dangerText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
            // A refused screen-recording permission.
            Item { width: 1; height: 12; visible: page.facade.shareLine.length > 0 }
            StyledText {
                objectName: "call-share-refusal"
                visible: text.length > 0
                width: parent.width
                text: page.facade.shareLine
                textStyle: "small"
                color: Theme.colors.dangerText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
