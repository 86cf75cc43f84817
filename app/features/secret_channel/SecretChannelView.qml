import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread
import Kavru.SecretChannel

// The body of a secret channel: the failure of the last change and the line
// about messages older than this device, placeholder rows while it loads,
// then the list (newest at the bottom) with the channel's head above the
// oldest row, and the composer with its reply or editing bar.
Item {
    id: view
    objectName: "secret-channel-view"
    required property SecretChannelViewFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: list
    readonly property real sidePadding: view.facade.wide ? 24 : 12

    Connections {
        target: view.facade
        function onToast(text, failure) { Surfaces.showToast(view, text, failure, "secret-toast") }
        function onRevealAt(index, key) {
            Qt.callLater(function() { jump.show(list, index, key) })
        }
        function onScrollToNewest() { list.positionViewAtBeginning() }
        function onFocusComposer() { designComposer.field.forceActiveFocus() }
    }

    ThreadJump {
        id: jump
        objectName: "secret-jump"
        reducedMotion: Theme.reducedMotion
    }

    Column {
        id: notices
        width: parent.width

        NoticeBar {
            objectName: "secret-error"
            visible: view.facade.errorText.length > 0
            width: parent.width
            icon: "wifi_off"
            text: view.facade.errorText
        }

        StyledText {
            objectName: "secret-predates"
            visible: view.facade.predatesDevice
            x: view.sidePadding
            width: parent.width - 2 * view.sidePadding
            topPadding: 6
            bottomPadding: 6
            horizontalAlignment: Text.AlignHCenter
            textStyle: "caption"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            text: SecretChannelTexts.predatesDevice
        }
    }

    Item {
        id: messageArea
        anchors.top: notices.bottom
        anchors.bottom: composerArea.top
        width: parent.width

        SkeletonRows {
            objectName: "secret-skeleton"
            visible: view.facade.loading
            width: parent.width
            count: view.facade.skeletonRows
            dense: view.facade.wide
            delay: 250
        }

        ListView {
            id: list
            objectName: "secret-list"
            visible: !view.facade.loading
            anchors.fill: parent
            clip: true
            verticalLayoutDirection: ListView.BottomToTop
            model: view.facade.rows
            reuseItems: true
            cacheBuffer: 400
            delegate: SecretMessageRow {
                facade: view.facade
                sidePadding: view.sidePadding
                lit: jump.litId === key
            }
            // Above the oldest row: the protection line and the owner's line.
            footer: Column {
                width: list.width
                topPadding: 8
                bottomPadding: 16
                spacing: 8
                ThreadSignalBubble {
                    objectName: "secret-head"
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: "secret"
                }
                SystemMessageRow {
                    objectName: "secret-owner-row"
                    visible: view.facade.ownerLine.length > 0
                    width: parent.width
                    icon: "shield"
                    text: view.facade.ownerLine
                }
            }
            onContentYChanged: if (visible) view.facade.scrolled(Math.max(0, -list.contentY - list.height))
        }

        KButton {
            objectName: "secret-jump-latest"
            visible: view.facade.showJump
            kind: "icon"
            iconName: "keyboard_arrow_down"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            onClicked: view.facade.jumpToLatest()
        }
    }

    // The mention picker for the "@" being typed: the other readers and
    // "@everyone", above the composer.
    Rectangle {
        objectName: "secret-mention-picker"
        visible: view.facade.mentionRows.length > 0
        x: view.sidePadding
        anchors.bottom: composerArea.top
        width: Math.min(320, parent.width - 2 * view.sidePadding)
        height: mentionColumn.implicitHeight + 8
        radius: 8
        color: Theme.colors.surfaceRaised
        border.color: Theme.colors.border
        Column {
            id: mentionColumn
            y: 4
            width: parent.width
            Repeater {
                model: view.facade.mentionRows
                Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "secret-mention-" + index
                    width: mentionColumn.width
                    height: 36
                    color: modelData.highlighted ? Theme.colors.hover : "transparent"
                    StyledText {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24
                        elide: Text.ElideRight
                        textStyle: "body"
                        text: modelData.label + (modelData.handle.length > 0 ? "  @" + modelData.handle : "")
                    }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: view.facade.hoverMention(index)
                        onClicked: view.facade.pickMention(index)
                    }
                }
            }
        }
    }

    Item {
        id: composerArea
        anchors.bottom: parent.bottom
        width: parent.width
        height: designComposer.implicitHeight + 8 + (view.facade.wide ? 20 : 8)

        DesignComposer {
            id: designComposer
            objectName: "secret-composer"
            x: view.sidePadding
            y: 8
            width: parent.width - 2 * view.sidePadding
            controller: view.facade.composer.controller
            hint: view.facade.hint
            dense: view.facade.wide
            sendsEmpty: view.facade.composer.sendsEmpty
            showAttach: false
            bar: view.facade.composer.editing ? editingBar : (view.facade.replyQuote ? replyBar : null)
            escapeAction: view.facade.composer.editing ? function() { view.facade.composer.endEdit() } : null
            arrowUpAction: view.facade.composer.editing ? null : function() { return view.facade.composer.editLast() }
            keyFilter: function(event) { return view.facade.mentionKey(event.key, designComposer.enterSends) }
            onSendRequested: view.facade.composer.send()
            onTyped: view.facade.composer.typed()
        }
    }

    Component {
        id: editingBar
        EditingBar {
            onClosed: view.facade.composer.endEdit()
        }
    }

    Component {
        id: replyBar
        ReplyBar {
            quote: view.facade.replyQuote
            onCancelled: view.facade.composer.cancelReply()
        }
    }
}
