import QtQuick
import Kavru.Design

// The heading of a context pane: a pane header with a close button; it
// takes the focus when the pane opens and shows a 2-px ring while it has
// keyboard focus.
FocusScope {
    id: heading
    property string title: ""
    property string subtitle: ""
    property Component titleMark: null
    property Component backButton: null
    property bool compact: false
    // The pane it stands in: found among its ancestors unless given.
    property Item pane: null
    function findPane() {
        for (let p = parent; p; p = p.parent)
            if (p.isContextPane === true)
                return p
        return null
    }
    default property alias actions: header.actions

    objectName: "ContextPaneHeading"
    implicitHeight: header.implicitHeight
    height: implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Heading
    Accessible.name: title
    Component.onCompleted: {
        if (!pane)
            pane = findPane()
        if (pane)
            forceActiveFocus()
    }

    PaneHeader {
        id: header
        anchors.fill: parent
        title: heading.title
        subtitle: heading.subtitle
        titleMark: heading.titleMark
        backButton: heading.backButton
        compact: heading.compact
        HeaderAction {
            objectName: "context-pane-close"
            visible: heading.pane !== null
            iconName: "close"
            label: DesignTexts.close
            callback: function() { heading.pane.close() }
        }
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: Theme.colors.accent
        visible: heading.activeFocus && !header.activeFocus
    }
}
