import QtQuick
import Kavru.Design
import Kavru.Servers

// One role's form: header with "Save" (none when read-only), the lock or
// everyone notice, then name, colour and display switches (not for the
// everyone role; no name for a bot's role), then the permission switches.
FocusScope {
    id: body
    required property RoleFormFacade form
    property Component backButton: null
    property bool dense: false

    PaneHeader {
        id: header
        width: parent.width
        compact: body.dense
        title: body.form.title
        subtitle: body.form.subtitle
        backButton: body.backButton
        scrollSource: scroller
        KButton {
            objectName: "role-form-save"
            visible: !body.form.readOnly
            kind: "text"
            text: ServersTexts.save
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            onClicked: body.form.save()
        }
    }

    Flickable {
        id: scroller
        y: header.height
        width: parent.width
        height: parent.height - y
        clip: true
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: scroller.width

            Item {
                width: parent.width
                height: notice.visible ? notice.height + 12 : 0
                NoticeStrip {
                    id: notice
                    objectName: "role-form-notice"
                    visible: body.form.notice.length > 0
                    x: 16
                    y: 12
                    width: parent.width - 32
                    icon: body.form.noticeIcon
                    text: body.form.notice
                }
            }

            Column {
                visible: !body.form.everyone
                width: parent.width

                Column {
                    visible: !body.form.botRole
                    x: 16
                    width: parent.width - 32
                    topPadding: 16
                    spacing: 4
                    StyledText {
                        textStyle: "caption"
                        color: Theme.colors.textMuted
                        text: ServersTexts.roleName
                    }
                    KTextField {
                        objectName: "role-name-field"
                        width: parent.width
                        enabled: !body.form.readOnly
                        opacity: enabled ? 1 : 0.6
                        error: body.form.nameError.length > 0
                        text: body.form.name
                        inputMethodHints: Qt.ImhNoPredictiveText
                        Accessible.name: ServersTexts.roleName
                        onTextEdited: body.form.setName(text)
                        onAccepted: body.form.save()
                    }
                    Item {
                        width: parent.width
                        height: Math.max(nameError.implicitHeight, counter.implicitHeight)
                        StyledText {
                            id: nameError
                            objectName: "role-name-error"
                            anchors.left: parent.left
                            anchors.right: counter.left
                            anchors.rightMargin: 8
                            textStyle: "small"
                            wrapMode: Text.Wrap
                            color: Theme.colors.danger
                            text: body.form.nameError
                        }
                        StyledText {
                            id: counter
                            objectName: "role-name-counter"
                            anchors.right: parent.right
                            textStyle: "small"
                            color: body.form.nameLength > 32 ? Theme.colors.danger : Theme.colors.textMuted
                            text: body.form.nameLength + "/32"
                        }
                    }
                }

                SectionLabel { width: parent.width; text: ServersTexts.colour }
                Flow {
                    objectName: "role-colour-picker"
                    x: 16
                    width: parent.width - 32
                    spacing: 8
                    Repeater {
                        model: body.form.swatches
                        delegate: Rectangle {
                            id: swatch
                            required property var modelData
                            objectName: modelData.key
                            width: 32
                            height: 32
                            radius: 16
                            color: modelData.color.length > 0 ? modelData.color : "transparent"
                            border.width: modelData.selected ? 3 : 1
                            border.color: modelData.selected ? Theme.colors.accent : Theme.colors.border
                            opacity: body.form.readOnly ? 0.4 : 1
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.label
                            Accessible.checked: modelData.selected
                            KIcon {
                                visible: swatch.modelData.color.length === 0
                                anchors.centerIn: parent
                                size: 16
                                name: "format_color_reset"
                                color: Theme.colors.textMuted
                            }
                            MouseArea {
                                anchors.fill: parent
                                enabled: !body.form.readOnly
                                onClicked: body.form.pickColour(swatch.modelData.color.length > 0
                                                                ? swatch.modelData.value : -1)
                            }
                        }
                    }
                }

                SectionLabel { width: parent.width; text: ServersTexts.display }
                RoleSwitchRow {
                    objectName: "role-display-separately"
                    width: parent.width
                    title: ServersTexts.displaySeparately
                    subtitle: ServersTexts.displaySeparatelyHint
                    checked: body.form.displaySeparately
                    enabled: !body.form.readOnly
                    onToggled: (on) => body.form.setDisplaySeparately(on)
                }
                RoleSwitchRow {
                    objectName: "role-mentionable"
                    width: parent.width
                    title: ServersTexts.mentionable
                    subtitle: ServersTexts.mentionableHint
                    checked: body.form.mentionable
                    enabled: !body.form.readOnly
                    onToggled: (on) => body.form.setMentionable(on)
                }
            }

            SectionLabel { width: parent.width; text: ServersTexts.permissions }
            Repeater {
                model: body.form.permissions
                delegate: RoleSwitchRow {
                    required property var modelData
                    objectName: modelData.key
                    width: column.width
                    title: modelData.label
                    subtitle: modelData.subtitle
                    faint: modelData.locked
                    checked: modelData.on
                    enabled: modelData.enabled
                    onToggled: (on) => body.form.togglePermission(modelData.wire)
                }
            }
        }
    }
}
