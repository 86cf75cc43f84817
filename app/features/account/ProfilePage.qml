import QtQuick
import Kavru.Design
import Kavru.Account

// The own profile on a compact window ("/settings/profile"): closes after a
// save and asks before discarding unsaved edits.
AccountPage {
    id: page
    objectName: "profile-page"
    required property ProfileFacade facade
    property var route
    title: ProfileTexts.profileTitle
    maxWidth: 560
    onBackRequested: page.facade.leave()

    Connections {
        target: page.facade
        function onConfirmDiscard() {
            Surfaces.showConfirm(page, ProfileTexts.discardTitle, ProfileTexts.discardBody, ProfileTexts.discard,
                                 { cancelLabel: ProfileTexts.keepEditing, confirmKey: "profile-discard-confirm",
                                   cancelKey: "profile-discard-cancel" },
                                 (yes) => { if (yes && page.facade) page.facade.discard() })
        }
    }

    ProfileBody {
        width: parent.width
        facade: page.facade
    }
}
