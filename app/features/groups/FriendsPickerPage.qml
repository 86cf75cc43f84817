import QtQuick
import Kavru.Design
import Kavru.Groups

// The friend picker as a full page (compact windows): a title bar with
// "Add", the picker below. Back or Escape ends it with nothing.
FocusScope {
    id: page
    objectName: "friends-picker-page"
    property string title: ""
    // Made for this view and gone with it.
    Component.onDestruction: if (facade) facade.destroy()
    property var facade: null
    property var resultCallback: null
    property bool done: false
    anchors.fill: parent
    focus: true

    function finish(result) {
        if (done)
            return
        done = true
        const callback = resultCallback
        page.destroy()
        if (typeof callback === "function")
            callback(result)
    }

    Keys.onEscapePressed: finish(undefined)
    Keys.onBackPressed: finish(undefined)

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.canvas
    }
    MouseArea {
        anchors.fill: parent
    }
    PaneHeader {
        id: header
        width: parent.width
        title: page.title
        backButton: Component {
            KButton {
                objectName: "friends-picker-back"
                kind: "icon"
                iconName: "arrow_back"
                hoverLabel: GroupsTexts.back
                onClicked: page.finish(undefined)
            }
        }
        KButton {
            objectName: "friends-picker-confirm"
            kind: "text"
            text: GroupsTexts.add
            enabled: page.facade && page.facade.choiceCount > 0
            onClicked: page.finish(page.facade.choice)
        }
    }
    FriendsPicker {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        facade: page.facade
        focus: true
    }
}
