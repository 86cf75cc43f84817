import QtQuick
import Kavru.Design
import Kavru.Shell

// A location no route matches.
Rectangle {
    id: page
    objectName: "not-found"
    required property RoutePlaceholderFacade facade
    property var route: null
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        objectName: "not-found-header"
        width: parent.width
        title: ShellTexts.notFoundTitle
    }
    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: header.height / 2
        width: Math.min(page.width - 48, 480)
        spacing: 12
        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: "heading"
            wrapMode: Text.Wrap
            text: ShellTexts.notFoundBody
        }
        StyledText {
            objectName: "not-found-location"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: "small"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
            text: page.facade.location
        }
        KButton {
            objectName: "not-found-go-home"
            anchors.horizontalCenter: parent.horizontalCenter
            text: ShellTexts.goHome
            onClicked: page.facade.go("/home")
        }
    }
}
