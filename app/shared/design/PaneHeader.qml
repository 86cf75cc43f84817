import QtQuick
import Kavru.Design

// The title bar of a pane: back button, leading picture, title (with a
// hover label of the full title), subtitle, title mark and actions. A
// hairline shows under it only while its own pane's content is scrolled
// beneath it: give it the pane's own Flickable as `scrollSource` (only that
// one counts, so a text field or a neighbouring pane never lights it). A
// list that grows upwards (a thread laid out BottomToTop) counts the same
// way: content is under the header while anything lies above the viewport.
Rectangle {
    id: header
    property string title: ""
    property string subtitle: ""
    property Component backButton: null
    property Component leadingPicture: null
    property Component titleMark: null
    default property alias actions: actionRow.data
    property bool compact: false
    property bool large: false
    property bool reserveSubtitle: false
    property real leftInset: 16
    property var titleTapAction: null
    property var titleMenu: null        // function(context) -> list of verbs
    property bool titleMenuOnClick: false
    property Flickable scrollSource: null

    readonly property bool scrolledUnder: {
        if (!scrollSource || scrollSource.contentHeight <= scrollSource.height)
            return false
        return scrollSource.contentY - scrollSource.originY > 0.5
    }
    readonly property string titleStyle: Design.headerTitleStyle(compact, large)

    implicitHeight: Design.headerHeight(compact, large, subtitle.length > 0, reserveSubtitle)
    implicitWidth: 320
    height: implicitHeight
    color: Theme.colors.canvas
    Accessible.role: Accessible.Heading
    Accessible.name: title

    Rectangle {
        objectName: "pane-header-hairline"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colors.border
        opacity: header.scrolledUnder ? 1 : 0
        Behavior on opacity {
            enabled: !Theme.reducedMotion
            NumberAnimation { duration: 120; easing.type: Easing.Bezier; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] }
        }
    }

    Row {
        x: backLoader.item ? 4 : header.leftInset
        width: header.width - x - 12
        height: header.height
        Loader {
            id: backLoader
            sourceComponent: header.backButton
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: backLoader.item ? 4 : 0; height: 1 }
        Item {
            id: titleBlock
            objectName: header.titleTapAction ? "pane-header-title-door"
                      : header.titleMenu && header.titleMenuOnClick ? "pane-header-title-menu" : "pane-header-title"
            width: parent.width - backLoader.width - (backLoader.item ? 4 : 0) - actionRow.width
            height: parent.height
            Loader {
                id: pictureLoader
                sourceComponent: header.leadingPicture
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                x: pictureLoader.item ? pictureLoader.width + 6 : 0
                width: titleBlock.width - x
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    width: parent.width
                    spacing: 6
                    StyledText {
                        id: titleText
                        objectName: "pane-header-title-text"
                        width: Math.min(implicitWidth, parent.width - (markLoader.item ? markLoader.width + 6 : 0))
                        text: header.title
                        textStyle: header.titleStyle
                        weight: Design.headerTitleWeight(header.compact, header.large)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        HoverHandler { id: titleHover }
                        ToolTipLabel {
                            text: header.title
                            shown: titleHover.hovered && titleText.truncated
                        }
                    }
                    Loader {
                        id: markLoader
                        sourceComponent: header.titleMark ? header.titleMark
                                       : (header.titleMenu && header.titleMenuOnClick && !header.titleTapAction ? expandMark : null)
                        anchors.verticalCenter: titleText.verticalCenter
                    }
                }
                StyledText {
                    objectName: "pane-header-subtitle"
                    visible: header.subtitle.length > 0
                    width: parent.width
                    text: header.subtitle
                    textStyle: "caption"
                    color: Theme.colors.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: typeof header.titleTapAction === "function" || (typeof header.titleMenu === "function")
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: typeof header.titleTapAction === "function" || header.titleMenuOnClick ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: (mouse) => {
                    if (mouse.button === Qt.RightButton) {
                        if (typeof header.titleMenu === "function") {
                            const p = titleBlock.mapToItem(null, mouse.x, mouse.y)
                            Surfaces.showRowActions(titleBlock, header.titleMenu(titleBlock), { at: Qt.point(p.x, p.y) })
                        }
                        return
                    }
                    if (typeof header.titleTapAction === "function")
                        header.titleTapAction()
                    else if (typeof header.titleMenu === "function" && header.titleMenuOnClick)
                        Surfaces.showActionsMenu(titleBlock, header.titleMenu(titleBlock))
                }
            }
        }
        Row {
            id: actionRow
            height: parent.height
            spacing: 0
        }
    }

    Component {
        id: expandMark
        KIcon { name: "expand_more"; size: 18; color: Theme.colors.textMuted }
    }
}
