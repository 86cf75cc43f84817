pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Channel

// A channel's notification level as a popover 240 wide at the end of its
// anchor (a sheet on a compact window): "Notify me about", "Loading…"
// while the level is read, the retry row when that failed, else the four
// choices with the current one ticked and focused. The choice the popover
// closes with is saved; a failed save shows the toast. onClosed()
// (optional) once it has gone.
QtObject {
    id: popover

    // Popover bodies take no properties: the body reads the one being
    // opened once.
    property LevelBodyFacade openingBody: null

    function open(anchor, levels, channelId, channelName, onClosed) {
        openingBody = levels.openBody(channelId)
        const title = levels.titleFor(levels.labelFor(channelName))
        return Surfaces.showAnchoredPopover(anchor, levelBody, title, 240, { alignment: "end" }, (choice) => {
            if (typeof choice === "string" && choice.length > 0)
                levels.save(channelId, choice)
            if (typeof onClosed === "function")
                onClosed()
        })
    }

    readonly property Component levelBody: Component {
        FocusScope {
            id: body
            objectName: "level-popover"
            readonly property LevelBodyFacade facade: popover.openingBody
            implicitHeight: column.implicitHeight + 8

            Column {
                id: column
                width: parent.width
                PopoverHeading {
                    objectName: "level-heading"
                    text: ChannelListTexts.notifyMeAbout
                }
                StyledText {
                    objectName: "level-loading"
                    visible: body.facade.loading
                    x: 12
                    width: parent.width - 24
                    height: 32
                    verticalAlignment: Text.AlignVCenter
                    text: ChannelListTexts.loading
                    textStyle: "bodyDense"
                    color: Theme.colors.textMuted
                }
                PopoverRow {
                    objectName: "level-retry"
                    visible: body.facade.failed
                    label: ChannelListTexts.loadFailed
                    icon: "refresh"
                    action: function () { body.facade.load() }
                }
                Repeater {
                    model: body.facade.rows
                    delegate: PopoverRow {
                        required property var modelData
                        objectName: modelData.key
                        label: modelData.label
                        subtitle: modelData.detail
                        selected: modelData.ticked
                        autofocus: modelData.ticked
                        action: function () { Surfaces.closePopover(body, modelData.choice) }
                    }
                }
            }
        }
    }
}
