import QtQuick
import Kavru.Design
import Kavru.Account

// A page with a top bar (back button and title) over a centred column at
// most 440 wide with 24 around it, scrolling when it does not fit.
Rectangle {
    id: page
    property string title: ""
    property bool canGoBack: true
    property real maxWidth: 440
    property bool centreVertically: false
    signal backRequested()
    default property alias content: body.data
    color: Theme.colors.canvas

    Rectangle {
        id: bar
        objectName: "account-top-bar"
        width: parent.width
        height: 56
        color: Theme.colors.canvas
        z: 1
        KButton {
            objectName: "account-back"
            visible: page.canGoBack
            kind: "icon"
            iconName: "arrow_back"
            width: 44
            height: 44
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            hoverLabel: AccountTexts.back
            onClicked: page.backRequested()
        }
        StyledText {
            objectName: "account-top-bar-title"
            x: page.canGoBack ? 56 : 24
            width: parent.width - x - 24
            anchors.verticalCenter: parent.verticalCenter
            textStyle: "heading"
            elide: Text.ElideRight
            text: page.title
        }
        KDivider { anchors.bottom: parent.bottom; width: parent.width }
    }

    Flickable {
        id: flick
        y: bar.height
        width: parent.width
        height: parent.height - bar.height
        contentWidth: width
        contentHeight: Math.max(height, body.childrenRect.height + 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: body
            width: Math.min(page.maxWidth, flick.width - 48)
            height: childrenRect.height
            x: (flick.width - width) / 2
            y: page.centreVertically ? Math.max(24, (flick.height - height) / 2) : 24
        }
    }
}
