import QtQuick
import Kavru.Design
import Kavru.Channel

// One exception's form: each of the ten channel permissions with its
// description and Allow, Inherit or Deny (off when the user may only view
// it), and "Save" for those the user may change.
FormDialogFrame {
    id: form
    property ChannelOverridesFacade facade
    title: form.facade.editLabel

    Column {
        id: permissions
        width: parent.width
        spacing: 12
        Repeater {
            model: form.facade.editRows
            delegate: Column {
                id: permissionRow
                required property var modelData
                objectName: "override-permission-" + modelData.permission
                width: permissions.width
                spacing: 4
                StyledText {
                    width: parent.width
                    text: permissionRow.modelData.label
                    textStyle: "bodyDense"
                }
                StyledText {
                    width: parent.width
                    text: permissionRow.modelData.description
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    wrapMode: Text.Wrap
                }
                SegmentedControl {
                    objectName: "override-setting-" + permissionRow.modelData.permission
                    compact: true
                    options: [{ value: "allow", label: ChannelListTexts.allow, key: "override-allow" },
                              { value: "inherit", label: ChannelListTexts.inherit, key: "override-inherit" },
                              { value: "deny", label: ChannelListTexts.deny, key: "override-deny" }]
                    selectedValue: permissionRow.modelData.setting
                    changeAction: form.facade.editable
                                  ? function (value) { form.facade.change(permissionRow.modelData.permission, value) }
                                  : null
                }
            }
        }
        FormDialogActions {
            width: parent.width
            host: form.host
            KButton {
                objectName: "override-save"
                visible: form.facade.editable
                kind: "filled"
                text: ChannelListTexts.save
                enabled: !form.facade.saving
                onClicked: {
                    form.facade.save()
                    form.host.finish(true)
                }
            }
        }
    }
}
