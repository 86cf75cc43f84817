import QtQuick
import Kavru.Design
import Kavru.Account

// Another user's profile ("/users/:id"): on a wide window a 560-wide dialog
// over a scrim (a click outside or Escape closes it), on a compact window a
// page with a back button.
Rectangle {
    id: screen
    objectName: "user-profile-screen"
    required property UserProfileFacade facade
    property var route
    readonly property bool compact: Design.isCompact(width, height)
    color: compact ? Theme.colors.canvas : Design.withAlpha("black", 0.4)
    focus: true
    Keys.onEscapePressed: screen.facade.close()

    MouseArea {
        objectName: "user-profile-scrim"
        anchors.fill: parent
        enabled: !screen.compact
        onClicked: screen.facade.close()
    }

    PaneHeader {
        id: header
        visible: screen.compact
        width: parent.width
        compact: true
        title: ""
        backButton: Component {
            KButton {
                objectName: "user-profile-back"
                kind: "icon"
                iconName: "arrow_back"
                hoverLabel: ProfileTexts.close
                onClicked: screen.facade.close()
            }
        }
    }

    Rectangle {
        id: panel
        objectName: screen.compact ? "user-profile-page" : "user-profile-dialog"
        width: screen.compact ? screen.width : Math.min(560, screen.width - 32)
        height: screen.compact ? screen.height - header.height
                               : Math.min(flick.contentHeight, screen.height - 64)
        x: screen.compact ? 0 : (screen.width - width) / 2
        y: screen.compact ? header.height : (screen.height - height) / 2
        radius: screen.compact ? 0 : 12
        color: Theme.colors.canvas
        clip: true

        MouseArea { anchors.fill: parent }  // clicks inside stay inside

        Flickable {
            id: flick
            anchors.fill: parent
            contentHeight: profile.height
            boundsBehavior: Flickable.StopAtBounds
            UserProfileBody {
                id: profile
                width: flick.width
                facade: screen.facade
            }
        }
        KButton {
            objectName: "user-profile-close"
            visible: !screen.compact
            kind: "icon"
            iconName: "close"
            hoverLabel: ProfileTexts.close
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 4
            anchors.rightMargin: 4
            onClicked: screen.facade.close()
        }
    }
}
