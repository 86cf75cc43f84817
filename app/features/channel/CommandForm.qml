import QtQuick
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Composer
import Kavru.Channel

// A picked bot command being filled in, in place of the composer: the
// command and its bot, one field per shown blank (typed ones as text
// boxes, the rest as picker boxes), "More · " for hidden optional blanks,
// and the send button. Enter sends a ready command or goes to the first
// missing blank; Escape closes.
FocusScope {
    id: form
    objectName: "command-form"
    required property CommandFormFacade facade
    property real maxHeight: 400
    property bool wide: true
    readonly property int blankCount: facade.blanks.length
    implicitHeight: Math.min(maxHeight, column.implicitHeight + 24)
    activeFocusOnTab: true

    Keys.onPressed: (event) => form.handleKey(event, "", null)

    // Enter and Escape from the form and its fields.
    function handleKey(event, focusedKey, field) {
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Escape) {
            event.accepted = true
            form.facade.close()
            return
        }
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        const composing = field !== null && field.inputMethodComposing
        const result = form.facade.enter(focusedKey, (event.modifiers & Qt.ShiftModifier) !== 0, composing)
        if (result.action === "ignored")
            return
        event.accepted = true
        if (result.action === "focus")
            Qt.callLater(form.focusBlank, result.key)
    }

    // A field that takes the focus scrolls into view.
    function showBlank(item) {
        const at = item.mapToItem(blanks, 0, 0)
        if (at.y + item.height > scroller.contentY + scroller.height)
            scroller.contentY = at.y + item.height - scroller.height
        if (at.y < scroller.contentY)
            scroller.contentY = at.y
    }

    function focusBlank(key) {
        for (let i = 0; i < blanks.children.length; ++i) {
            const item = blanks.children[i]
            if (item.fieldKey === key && item.field) {
                item.field.forceActiveFocus()
                return
            }
        }
    }

    Component.onCompleted: {
        if (facade.firstFocus === "form")
            form.forceActiveFocus()
        else if (facade.firstFocus !== "")
            Qt.callLater(form.focusBlank, facade.firstFocus)
    }

    // The picker of a blank, while the form has one open.
    property var sheetHost: null
    Connections {
        target: form.facade
        function onSheetChanged() {
            if (form.facade.sheet && !form.sheetHost) {
                form.sheetHost = Surfaces.showAdaptiveSheet(form, sheetBody, {
                    properties: { sheet: form.facade.sheet }, scrollable: false, maxWidth: 380
                }, function() {
                    if (!form || !form.facade)
                        return
                    form.sheetHost = null
                    form.facade.closePicker()
                })
            } else if (!form.facade.sheet && form.sheetHost) {
                const host = form.sheetHost
                form.sheetHost = null
                host.finish(undefined)
            }
        }
    }
    // A form that goes takes its open picker along.
    Component.onDestruction: if (sheetHost) sheetHost.finish(undefined)

    Component {
        id: sheetBody
        CommandPickerSheetBody {}
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.colors.surface
        border.width: 1
        border.color: Theme.colors.border
    }

    Column {
        id: column
        x: 12
        y: 12
        width: form.width - 24
        spacing: 10

        Item {
            width: parent.width
            height: 28
            Row {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - close.width - 8
                spacing: 6
                StyledText {
                    objectName: "command-form-title"
                    width: Math.min(implicitWidth, parent.width - tag.width - 6)
                    text: form.facade.command + " · " + form.facade.botName
                    textStyle: form.wide ? "bodyDense" : "body"
                    weight: 500
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    anchors.verticalCenter: parent.verticalCenter
                }
                BotTag { id: tag; anchors.verticalCenter: parent.verticalCenter }
            }
            KButton {
                id: close
                objectName: "command-form-close"
                kind: "icon"
                iconName: "close"
                hoverLabel: CommandTexts.close
                Accessible.name: CommandTexts.close
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onClicked: form.facade.close()
            }
        }

        Flickable {
            id: scroller
            width: parent.width
            height: Math.min(blanks.implicitHeight,
                             Math.max(0, form.maxHeight - 24 - 28 - footer.height - 2 * column.spacing))
            contentHeight: blanks.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            T.ScrollBar.vertical: DesignScrollBar {}

            Column {
                id: blanks
                // Room for the scroll bar when the blanks scroll.
                width: scroller.width - (scroller.interactive ? 12 : 0)
                spacing: 10
                Repeater {
                    model: form.blankCount
                    delegate: CommandBlankField {
                        required property int index
                        width: blanks.width
                        owner: form
                        blank: form.facade.blanks[index] || ({})
                        wide: form.wide
                    }
                }
            }
        }

        Item {
            id: footer
            width: parent.width
            height: 40
            KButton {
                objectName: "command-form-more"
                visible: form.facade.offersMore
                kind: "text"
                iconName: "add"
                text: form.facade.moreLabel
                width: Math.min(implicitWidth, parent.width - send.width - 12)
                anchors.verticalCenter: parent.verticalCenter
                onClicked: form.facade.showMore()
            }
            SendButton {
                id: send
                objectName: "command-form-send"
                active: form.facade.ready
                enabled: form.facade.ready
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: CommandTexts.send
                onClicked: form.facade.send()
            }
        }
    }
}
