import QtQuick
import Kavru.Design
import Kavru.Account

// The frame of the screens before sign-in: the product's panel (400 wide on
// the left, or across the top on a compact window) and the screen's form
// (at most 380 wide with 40 around it, or on a sheet at most 440 wide).
Rectangle {
    id: stage
    objectName: "auth-stage"
    property string headline: AccountTexts.welcome
    property bool canGoBack: false
    property bool showFeatures: true
    signal backRequested()
    signal themeToggled()
    default property alias form: formBox.data
    readonly property bool compact: Design.isCompact(width, height)
    readonly property color ground: Theme.dark ? Theme.colors.canvas : Theme.colors.surface

    color: ground

    AuthPanel {
        objectName: "auth-panel-wide"
        visible: !stage.compact
        wide: true
        width: 400
        height: stage.height
        headline: stage.headline
        canGoBack: stage.canGoBack
        showFeatures: stage.showFeatures
        onBackRequested: stage.backRequested()
        onThemeToggled: stage.themeToggled()
    }

    Flickable {
        id: flick
        x: stage.compact ? 0 : 400
        width: stage.width - x
        height: stage.height
        contentWidth: width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flick.width

            AuthPanel {
                objectName: "auth-panel-compact"
                visible: stage.compact
                wide: false
                width: parent.width
                headline: stage.headline
                canGoBack: stage.canGoBack
                showFeatures: stage.showFeatures
                onBackRequested: stage.backRequested()
                onThemeToggled: stage.themeToggled()
            }

            Item {
                id: sheetArea
                width: parent.width
                readonly property real topPad: stage.compact ? 32 : 40
                readonly property real bottomPad: stage.compact ? 24 : 40
                readonly property real panelHeight: stage.compact ? 0 : 0
                height: stage.compact
                        ? Math.max(formBox.childrenRect.height + topPad + bottomPad,
                                   flick.height - (column.children[0].visible ? column.children[0].height : 0))
                        : Math.max(flick.height, formBox.childrenRect.height + topPad + bottomPad)

                Rectangle {
                    anchors.fill: parent
                    visible: stage.compact
                    color: Theme.colors.accentSoft
                }
                // The sheet: top corners rounded by 20.
                Rectangle {
                    visible: stage.compact
                    anchors.fill: parent
                    radius: 20
                    color: stage.ground
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: parent.height / 2
                        color: stage.ground
                    }
                }

                Item {
                    id: formBox
                    objectName: "auth-form"
                    width: stage.compact ? Math.min(440, sheetArea.width - 48) : Math.min(380, sheetArea.width - 80)
                    height: childrenRect.height
                    x: (sheetArea.width - width) / 2
                    y: stage.compact ? sheetArea.topPad
                                     : Math.max(sheetArea.topPad, (sheetArea.height - height) / 2)
                }
            }
        }
    }
}
