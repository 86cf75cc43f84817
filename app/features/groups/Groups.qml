pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Groups

// The groups area's flows, opened from any view.
QtObject {
    id: groups

    readonly property Component pickerDialog: Qt.createComponent(Qt.resolvedUrl("FriendsPickerDialog.qml"))
    readonly property Component pickerPage: Qt.createComponent(Qt.resolvedUrl("FriendsPickerPage.qml"))
    readonly property Component createDialog: Qt.createComponent(Qt.resolvedUrl("CreateGroupDialog.qml"))

    // Lets the user choose people; `done` gets the list ([{userId,
    // username}]) or undefined. A dialog 480 wide, a full page when compact.
    // `pickers` makes the picker (`friendsPicker(alreadyMemberIds)`).
    function showFriendsPicker(context, pickers, alreadyMemberIds, title, done) {
        const facade = pickers.friendsPicker(alreadyMemberIds || [])
        if (Surfaces.isCompactAt(context)) {
            const page = pickerPage.createObject(Surfaces.rootOf(context), {
                title: title, facade: facade, resultCallback: done || null
            })
            page.forceActiveFocus()
            return page
        }
        return Surfaces.showAdaptiveSheet(context, pickerDialog, {
            maxWidth: 480, scrollable: false,
            properties: { title: title, facade: facade }
        }, function(result) { if (typeof done === "function") done(result) })
    }

    // "New group": the dialog (480) on a medium window, whose new
    // conversation opens once it closes; the two-step page when compact.
    // `screens`: the area's screens the window's doors handed over.
    function showCreateGroup(context, screens) {
        if (Surfaces.isCompactAt(context)) {
            screens.pushCreateGroup()
            return null
        }
        return Surfaces.showAdaptiveSheet(context, createDialog, {
            maxWidth: 480, scrollable: false,
            properties: { facade: screens.createGroupDialogForm() }
        }, function(id) {
            if (typeof id === "string" && id.length > 0)
                screens.openCreatedConversation(id)
        })
    }
}
