import QtQuick
import Kavru.Design
import Kavru.MediaViews

// The title bar of the media views: one line of title with an ellipsis,
// no bottom border, a leading button (back unless given otherwise) and,
// with a viewer facade, its three file actions. `black`: white on black in
// the display type; otherwise the theme's ordinary bar.
Rectangle {
    id: bar
    property string title: ""
    property bool black: true
    property QtObject viewer: null
    property string leadingIcon: "arrow_back"
    property string leadingLabel: MediaViewsTexts.back
    property string leadingName: "media-viewer-back"
    signal leadingClicked()

    readonly property color ink: black ? "white" : Theme.colors.text
    implicitHeight: 56
    color: black ? "black" : Theme.colors.surface

    KButton {
        id: leading
        objectName: bar.leadingName
        kind: "icon"
        iconName: bar.leadingIcon
        foreground: bar.ink
        hoverLabel: bar.leadingLabel
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        onClicked: bar.leadingClicked()
    }

    KText {
        objectName: "media-viewer-title"
        anchors.left: leading.right
        anchors.leftMargin: 12
        anchors.right: actions.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        elide: Text.ElideRight
        maximumLineCount: 1
        color: bar.ink
        font.family: bar.black ? Theme.displayFamily : Theme.bodyFamily
        font.pixelSize: bar.black ? 19 : 17
        font.weight: 600
        font.letterSpacing: bar.black ? -0.19 : 0
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        visible: bar.viewer !== null

        KButton {
            objectName: "media-viewer-save-as"
            kind: "icon"
            iconName: "save"
            iconSize: 20
            foreground: bar.ink
            hoverLabel: MediaViewsTexts.saveAs
            onClicked: bar.viewer.saveAs()
        }
        KButton {
            objectName: "media-viewer-show-in-folder"
            kind: "icon"
            iconName: "folder_open"
            iconSize: 20
            foreground: bar.ink
            hoverLabel: MediaViewsTexts.showInFolder
            onClicked: bar.viewer.showInFolder()
        }
        KButton {
            objectName: "media-viewer-open"
            kind: "icon"
            iconName: "open_in_new"
            iconSize: 20
            foreground: bar.ink
            hoverLabel: MediaViewsTexts.open
            onClicked: bar.viewer.openWithSystem()
        }
    }
}
