import QtQuick
import Kavru.Design
import Kavru.Settings

// The open-source licences ("/settings/licences"): one row per component
// the program ships with; a chosen one shows its notice, as plain text one
// can select, in place of the list. Back returns to the list first.
Rectangle {
    id: page
    objectName: "licences-page"
    required property LicencesFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: page.facade.noticeOpen ? notice : list
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        width: parent.width
        title: page.facade.noticeOpen ? page.facade.openName : SettingsTexts.licences
        scrollSource: page.primaryFlickable
        backButton: Component {
            KButton {
                objectName: "licences-back"
                kind: "icon"
                iconName: "arrow_back"
                width: 40
                height: 40
                hoverLabel: SettingsTexts.back
                onClicked: page.facade.back()
            }
        }
    }

    Flickable {
        id: list
        objectName: "licences-list"
        visible: !page.facade.noticeOpen
        y: header.height
        width: parent.width
        height: parent.height - y
        contentHeight: rows.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: rows
            width: Math.min(list.width, 720)
            StyledText {
                objectName: "licences-note"
                width: parent.width
                padding: 16
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: SettingsTexts.licencesNote
            }
            Repeater {
                model: page.facade.names
                Column {
                    id: entry
                    required property string modelData
                    required property int index
                    width: rows.width
                    DesignRow {
                        objectName: "licence-row-" + entry.index
                        width: entry.width
                        title: entry.modelData
                        trailing: Component { KIcon { name: "chevron_right"; size: 18; color: Theme.colors.textFaint } }
                        tapAction: function () { page.facade.open(entry.index) }
                    }
                    KDivider { x: 16; width: entry.width - 16 }
                }
            }
        }
    }

    Flickable {
        id: notice
        objectName: "licence-notice"
        visible: page.facade.noticeOpen
        y: header.height
        width: parent.width
        height: parent.height - y
        contentHeight: noticeText.height + 32
        contentWidth: width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // A new notice starts at its top.
        Connections {
            target: page.facade
            function onChanged() { notice.contentY = 0 }
        }
        TextEdit {
            id: noticeText
            objectName: "licence-text"
            x: 16
            y: 16
            width: Math.min(notice.width, 720) - 32
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: "monospace"
            font.pixelSize: 12
            color: Theme.colors.text
            selectionColor: Theme.colors.accent
            text: page.facade.openText
        }
    }
}
