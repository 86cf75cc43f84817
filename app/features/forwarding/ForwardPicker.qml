import QtQuick
import QtQuick.Window
import Kavru.Design
import Kavru.Composer
import Kavru.Forwarding

// The forward picker: a dialog on a medium window (`inDialog`), a page of
// its own on a compact one. It closes its surface with true once something
// is chosen and confirmed; the choice stays in `flow.picker`.
EnterFiresPrimary {
    id: picker
    objectName: "forward-picker"
    required property ForwardFlow flow
    property var host: null
    property bool inDialog: true
    property bool closing: false
    readonly property ForwardPickerFacade facade: flow.picker

    function confirm() {
        if (closing || facade.count === 0)
            return
        closing = true
        if (host)
            host.finish(true)
    }

    // A picker closed without a forward drops its flow.
    Component.onDestruction: if (!flow.running) flow.dispose()

    canFire: function() { return picker.facade.count > 0 && !picker.closing }
    primaryAction: confirm
    focus: true
    implicitWidth: 520
    // On a compact window the picker is a page of the window's height.
    implicitHeight: inDialog ? content.implicitHeight : Math.max(320, Window.height - 20)

    Column {
        id: content
        width: parent.width
        spacing: 0

        // The page's bar: back, title and Send.
        Item {
            visible: !picker.inDialog
            width: parent.width
            height: visible ? 56 : 0
            KButton {
                objectName: "forward-back"
                kind: "icon"
                iconName: "arrow_back"
                hoverLabel: ForwardingTexts.cancel
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                onClicked: if (picker.host) picker.host.finish(undefined)
            }
            StyledText {
                anchors.left: parent.left
                anchors.leftMargin: 56
                anchors.verticalCenter: parent.verticalCenter
                text: ForwardingTexts.forwardTo
                textStyle: "heading"
            }
            KButton {
                // One "forward-send" at a time: the page's or the dialog's.
                objectName: picker.inDialog ? "" : "forward-send"
                visible: !picker.inDialog
                kind: "text"
                text: picker.facade.sendLabel
                enabled: picker.facade.count > 0
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                onClicked: picker.confirm()
            }
        }

        Item {
            visible: picker.inDialog
            width: parent.width
            height: visible ? 56 : 0
            StyledText {
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                text: ForwardingTexts.forwardTo
                textStyle: "dialogTitle"
            }
        }

        Row {
            objectName: "forward-preview"
            x: 24
            width: parent.width - 48
            height: 28
            spacing: 8
            KIcon {
                name: "forward"
                size: 18
                color: Theme.colors.textMuted
                anchors.verticalCenter: parent.verticalCenter
            }
            StyledText {
                width: parent.width - 26
                anchors.verticalCenter: parent.verticalCenter
                text: picker.facade.preview
                textStyle: "small"
                color: Theme.colors.textMuted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Row {
            objectName: "forward-community-notice"
            visible: picker.facade.showsNotice
            x: 24
            width: parent.width - 48
            height: visible ? 24 : 0
            spacing: 8
            KIcon {
                name: "lock"
                size: 16
                color: Theme.colors.textMuted
                anchors.verticalCenter: parent.verticalCenter
            }
            StyledText {
                anchors.verticalCenter: parent.verticalCenter
                text: ForwardingTexts.serverNotice
                textStyle: "small"
                color: Theme.colors.textMuted
            }
        }

        Item {
            width: parent.width
            height: searchField.height + 16
            KTextField {
                id: searchField
                objectName: "forward-search"
                x: 24
                y: 8
                width: parent.width - 48
                placeholderText: ForwardingTexts.search
                inputMethodHints: Qt.ImhNoPredictiveText
                focus: picker.inDialog
                rightPadding: 40
                onTextChanged: picker.facade.query = text
                onAccepted: picker.confirm()
                KButton {
                    objectName: "forward-search-clear"
                    visible: picker.facade.query.length > 0
                    kind: "icon"
                    iconName: "close"
                    hoverLabel: ForwardingTexts.clearSearch
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: searchField.text = ""
                }
            }
        }

        Item {
            id: listArea
            width: parent.width
            readonly property real wanted: picker.facade.loadFailed ? failed.implicitHeight + 32
                                          : !picker.facade.loaded ? 64
                                          : picker.facade.emptyLine.length > 0 ? 64
                                          : rows.contentHeight > 0 ? rows.contentHeight : rows.count * 48
            height: picker.inDialog ? Math.min(wanted, 360)
                                    : Math.max(0, picker.height - y)

            EmptyState {
                id: failed
                objectName: "forward-load-failed"
                visible: picker.facade.loadFailed
                x: 24
                y: 16
                width: parent.width - 48
                title: ForwardingTexts.loadFailed
                body: ForwardingTexts.nothingSent
                KButton {
                    objectName: "forward-retry"
                    kind: "filled"
                    text: ForwardingTexts.tryAgain
                    onClicked: picker.facade.load()
                }
            }
            KBusyIndicator {
                visible: !picker.facade.loaded && !picker.facade.loadFailed
                anchors.centerIn: parent
            }
            StyledText {
                objectName: "forward-empty"
                visible: picker.facade.loaded && picker.facade.emptyLine.length > 0
                anchors.centerIn: parent
                text: picker.facade.emptyLine
                color: Theme.colors.textMuted
            }

            SelectionScope {
                id: scope
                objectName: "selection-scope"
                anchors.fill: parent
                visible: picker.facade.loaded
                controller: picker.facade.selection
                items: picker.facade.ordered

                ListView {
                    id: rows
                    objectName: "forward-list"
                    anchors.fill: parent
                    clip: true
                    model: picker.facade.entries
                    boundsBehavior: Flickable.StopAtBounds
                    delegate: Loader {
                        id: line
                        required property string kind
                        required property string rowId
                        required property string title
                        required property string subtitle
                        required property bool costLine
                        width: ListView.view.width
                        sourceComponent: kind === "header" ? headerLine : rowLine
                        Component {
                            id: headerLine
                            SectionLabel {
                                objectName: line.rowId
                                width: line.width
                                leftInset: 24
                                dense: picker.inDialog
                                text: line.title
                            }
                        }
                        Component {
                            id: rowLine
                            ForwardPickerRow {
                                width: line.width
                                rowId: line.rowId
                                kind: line.kind
                                title: line.title
                                subtitle: line.subtitle
                                costLine: line.costLine
                                dense: picker.inDialog
                                controller: picker.facade.selection
                            }
                        }
                    }
                }
            }
        }

        // The dialog's footer: the count line, Cancel and Forward.
        Item {
            visible: picker.inDialog
            width: parent.width
            height: visible ? 68 : 0
            StyledText {
                objectName: "forward-count"
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                text: picker.facade.countLine
                textStyle: "small"
                color: Theme.colors.textMuted
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                KButton {
                    objectName: "forward-cancel"
                    kind: "text"
                    text: ForwardingTexts.cancel
                    onClicked: if (picker.host) picker.host.finish(undefined)
                }
                KButton {
                    objectName: picker.inDialog ? "forward-send" : ""
                    kind: "filled"
                    text: ForwardingTexts.forward
                    enabled: picker.facade.count > 0
                    onClicked: picker.confirm()
                }
            }
        }
    }
}
