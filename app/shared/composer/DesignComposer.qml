import QtQuick
import Kavru.Design
import Kavru.Composer

// The message input at the foot of every thread: a rounded box with an
// optional bar (reply or edit), the attach button, a plain-text field that
// grows to six lines and then scrolls, the emoji button and the send button,
// and an optional notice line under the box. It holds no message state: the
// controller is the session's, and the owner decides the texts.
//
// Keys: Enter and numpad Enter send unless Shift is held or the input method
// is composing; repeats of a held Enter are swallowed (they would only fill
// the just-cleared field with blank lines); Escape runs `escapeAction` (given
// while an edit is open); ArrowUp in an empty field runs `arrowUpAction`,
// which answers whether it opened an edit. Tab and Shift+Tab move the focus
// to the next or previous control, never putting a tab into the message.
FocusScope {
    id: composer
    objectName: "design-composer"

    required property ComposerController controller
    property string hint: ""
    property var shorterHints: []
    property Component bar: null
    property bool showAttach: false
    property string attachKey: "attach-button"
    property string attachTooltip: ""
    property string attachBadge: ""
    property string attachBadgeKey: ""
    property string notice: ""
    property bool dense: true
    property bool enterSends: true
    property bool showEmoji: true
    property bool sendsEmpty: false
    // Sees every key first; answers true when it took the key.
    property var keyFilter: null
    property var escapeAction: null
    property var arrowUpAction: null

    signal sendRequested()
    signal typed()
    signal attachRequested()
    // The emoji picker opens at the button; a chosen emoji comes back
    // through insertEmoji.
    signal emojiRequested(Item button)

    readonly property bool sendable: sendsEmpty || controller.text.trim().length > 0
    readonly property alias field: field
    readonly property var textMetrics: Design.textStyle(dense ? "bodyDense" : "body", 0)
    readonly property real lineHeight: fieldMetrics.lineSpacing
    readonly property real minFieldHeight: 36
    readonly property real verticalPadding: Math.max(4, (minFieldHeight - lineHeight) / 2)
    readonly property string placeholder: ComposerSupport.placeholder(hint, shorterHints, field.font,
                                                                      field.width - field.leftPadding - field.rightPadding)

    implicitWidth: 480
    implicitHeight: box.height + (noticeLine.visible ? noticeLine.height + 6 : 0)

    function send() {
        if (!composer.enabled || !composer.sendable)
            return
        composer.sendRequested()
        if (!field.activeFocus)
            field.forceActiveFocus()
    }

    // Replaces the field's selection (or adds at the end) and puts the caret
    // after it, through the controller so that mention picks shift. A picker
    // dismissed without a choice answers nothing, which changes nothing.
    function insertEmoji(emoji) {
        if (typeof emoji !== "string" || emoji.length === 0)
            return
        const text = controller.text
        const hasSelection = field.selectionStart >= 0 && field.selectionEnd <= text.length
        const from = hasSelection ? field.selectionStart : text.length
        const to = hasSelection ? field.selectionEnd : text.length
        const caret = from + emoji.length
        controller.setValue(text.slice(0, from) + emoji + text.slice(to), caret, caret)
        composer.typed()
        field.forceActiveFocus()
    }

    // What a picker opened from the emoji button answers to: it puts the
    // choice in while the composer is still shown and does nothing once it
    // has gone (a chat closed while its picker was open).
    function emojiInserter() {
        const life = composer.life
        return function(emoji) {
            if (life.shown)
                composer.insertEmoji(emoji)
        }
    }
    readonly property var life: ({ shown: true })
    Component.onDestruction: life.shown = false

    // The next (or previous) control in the window's tab order takes the
    // focus; the field keeps it when it is the only one.
    function moveFocus(forward) {
        const next = field.nextItemInFocusChain(forward)
        if (next && next !== field)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    function handleKey(event) {
        if (composer.keyFilter && composer.keyFilter(event)) {
            event.accepted = true
            return
        }
        const action = ComposerSupport.composerKey(event.key, event.modifiers, event.isAutoRepeat,
                                                   field.inputMethodComposing, composer.enterSends,
                                                   composer.escapeAction !== null, composer.arrowUpAction !== null,
                                                   field.length === 0)
        if (action === "send") {
            composer.send()
            event.accepted = true
        } else if (action === "swallow") {
            event.accepted = true
        } else if (action === "escape") {
            composer.escapeAction()
            event.accepted = true
        } else if (action === "focusNext" || action === "focusPrevious") {
            composer.moveFocus(action === "focusNext")
            event.accepted = true
        } else if (action === "arrowUp") {
            // No editable message leaves the key to the field.
            event.accepted = composer.arrowUpAction()
        } else {
            event.accepted = false
        }
    }

    FontMetrics {
        id: fieldMetrics
        font: field.font
    }

    Rectangle {
        id: box
        objectName: "composer-box"
        width: parent.width
        height: column.implicitHeight
        radius: 14
        color: composer.enabled ? Theme.colors.surfaceRaised : Theme.colors.canvas
        border.width: 1
        border.color: composer.notice.length > 0 ? Theme.colors.danger
                    : field.activeFocus ? Theme.colors.accent : Theme.colors.border
        opacity: composer.enabled ? 1 : 0.45
        Behavior on color {
            enabled: !Theme.reducedMotion
            ColorAnimation { duration: 120; easing.type: Easing.Bezier; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] }
        }
        Behavior on border.color {
            enabled: !Theme.reducedMotion
            ColorAnimation { duration: 120; easing.type: Easing.Bezier; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] }
        }

        Column {
            id: column
            width: parent.width

            Loader {
                id: barLoader
                width: parent.width
                sourceComponent: composer.bar
                visible: item !== null
            }

            Item {
                id: controls
                width: parent.width
                height: Math.max(composer.minFieldHeight, flick.height) + 8

                KButton {
                    id: attach
                    objectName: composer.attachKey
                    visible: composer.showAttach
                    kind: "icon"
                    iconName: "attach_file"
                    iconSize: 20
                    minHeight: 36
                    implicitWidth: 36
                    implicitHeight: 36
                    hoverLabel: composer.attachTooltip
                    anchors.left: parent.left
                    anchors.leftMargin: 4
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    onClicked: composer.attachRequested()
                    KIcon {
                        objectName: composer.attachBadgeKey
                        visible: composer.attachBadge.length > 0
                        name: composer.attachBadge
                        size: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 2
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 2
                    }
                }

                Flickable {
                    id: flick
                    objectName: "composer-scroll"
                    anchors.left: attach.visible ? attach.right : parent.left
                    anchors.leftMargin: attach.visible ? 0 : 4
                    anchors.right: emoji.visible ? emoji.left : send.left
                    anchors.rightMargin: emoji.visible ? 0 : 4
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    readonly property real maxHeight: composer.lineHeight * 6 + field.topPadding + field.bottomPadding
                    height: Math.max(composer.minFieldHeight, Math.min(field.implicitHeight, maxHeight))
                    contentWidth: width
                    contentHeight: field.implicitHeight
                    clip: true
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds

                    function ensureVisible(rect) {
                        if (contentY >= rect.y)
                            contentY = rect.y
                        else if (contentY + height <= rect.y + rect.height + field.bottomPadding)
                            contentY = rect.y + rect.height + field.bottomPadding - height
                    }

                    TextEdit {
                        id: field
                        objectName: "composer-field"
                        property bool syncing: false
                        width: flick.width
                        focus: true
                        activeFocusOnTab: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        persistentSelection: false
                        color: Theme.colors.text
                        selectionColor: Theme.colors.accentSoft
                        selectedTextColor: Theme.colors.text
                        font.family: composer.textMetrics.family
                        font.pixelSize: composer.textMetrics.size
                        font.weight: composer.textMetrics.weight
                        leftPadding: composer.showAttach ? 4 : 8
                        rightPadding: 4
                        topPadding: composer.verticalPadding
                        bottomPadding: composer.verticalPadding
                        inputMethodHints: Qt.ImhMultiLine
                        Accessible.role: Accessible.EditableText
                        Accessible.name: composer.placeholder

                        Component.onCompleted: {
                            syncing = true
                            text = composer.controller.text
                            cursorPosition = text.length
                            syncing = false
                        }
                        onTextChanged: {
                            if (syncing || text === composer.controller.text)
                                return
                            composer.controller.setValue(text, cursorPosition, cursorPosition)
                            composer.typed()
                        }
                        onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
                        Keys.onPressed: (event) => composer.handleKey(event)

                        MentionHighlighter {
                            document: field.textDocument
                            controller: composer.controller
                        }
                    }

                    StyledText {
                        objectName: "composer-placeholder"
                        visible: field.length === 0 && !field.inputMethodComposing
                        x: field.leftPadding
                        y: field.topPadding
                        width: field.width - field.leftPadding - field.rightPadding
                        text: composer.placeholder
                        textStyle: composer.dense ? "bodyDense" : "body"
                        color: Theme.colors.textMuted
                        wrapMode: composer.shorterHints.length > 0 ? Text.NoWrap : Text.Wrap
                        elide: composer.shorterHints.length > 0 ? Text.ElideRight : Text.ElideNone
                        maximumLineCount: composer.shorterHints.length > 0 ? 1 : 100
                        verticalAlignment: Text.AlignTop
                    }
                }

                KButton {
                    id: emoji
                    objectName: "composer-emoji"
                    visible: composer.showEmoji
                    kind: "icon"
                    iconName: "mood"
                    iconSize: 20
                    minHeight: 36
                    implicitWidth: 36
                    implicitHeight: 36
                    focusPolicy: Qt.NoFocus
                    hoverLabel: ComposerTexts.emoji
                    anchors.right: send.left
                    anchors.rightMargin: 4
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    onClicked: composer.emojiRequested(emoji)
                }

                SendButton {
                    id: send
                    active: composer.sendable && composer.enabled
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    onClicked: if (active) composer.send()
                }
            }
        }
    }

    Row {
        id: noticeLine
        objectName: "composer-notice"
        visible: composer.notice.length > 0
        anchors.top: box.bottom
        anchors.topMargin: 6
        x: 2
        spacing: 6
        Accessible.role: Accessible.AlertMessage
        Accessible.name: composer.notice
        KIcon {
            name: "timer"
            size: 14
            color: Theme.colors.dangerText
            anchors.verticalCenter: parent.verticalCenter
        }
        StyledText {
            objectName: "composer-notice-text"
            text: composer.notice
            textStyle: "caption"
            color: Theme.colors.dangerText
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Connections {
        target: composer.controller
        function onChanged() {
            if (field.text === composer.controller.text)
                return
            field.syncing = true
            field.text = composer.controller.text
            field.cursorPosition = Math.min(Math.max(composer.controller.selectionEnd, 0), field.length)
            field.syncing = false
        }
    }
}
