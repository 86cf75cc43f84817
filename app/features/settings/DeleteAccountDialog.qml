import QtQuick
import Kavru.Design
import Kavru.Settings

// The account deletion in a dialog (a window that is not compact).
FormDialogFrame {
    id: frame
    objectName: "delete-account-dialog"
    property DeleteAccountFacade facade
    title: SettingsTexts.deleteAccount
    width: parent ? parent.width : 560

    DeleteAccountBody {
        width: parent.width
        facade: frame.facade
        inDialog: true
        host: frame.host
    }
}
