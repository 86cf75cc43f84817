import QtQuick
import Kavru.Design
import Kavru.Shell

// A route whose screen is not built yet. The settings placeholder lists
// the account's categories.
Rectangle {
    id: page
    objectName: "placeholder-" + facade.screen
    required property RoutePlaceholderFacade facade
    property var route: null
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        width: parent.width
        title: page.facade.screen === "channel-placeholder" ? ShellTexts.channelTitle : page.facade.location
    }
    Column {
        y: header.height + 24
        x: 24
        width: Math.min(page.width - 48, 480)
        spacing: 8
        StyledText {
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: ShellTexts.placeholderBody
        }
        Repeater {
            model: page.facade.categories
            DesignRow {
                required property string modelData
                objectName: "placeholder-category-" + modelData
                width: parent.width
                title: ShellTexts["category_" + modelData]
                tapAction: function () { page.facade.push(page.facade.categoryLocation(modelData)) }
            }
        }
    }
}
