pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Account

// The block verbs other screens put in their menus: the "Block" or
// "Unblock" row, the confirmation before blocking, and the operations with
// their failure toasts (shown only while the calling view is there).
QtObject {
    // The menu row for a person. The row reflects the list when the menu is
    // built.
    function rowAction(context, label, userId, username) {
        if (AccountBlocks.isBlocked(userId))
            return { label: AccountTexts.unblock, icon: "block", destructive: false, key: "row-unblock",
                     action: () => unblockPerson(context, userId) }
        return { label: AccountTexts.block, icon: "block", destructive: true, key: "row-block",
                 action: () => confirmAndBlock(context, label, userId, username) }
    }

    // Asks first; `done(true)` only when confirmed and blocked.
    function confirmAndBlock(context, label, userId, username, done) {
        Surfaces.showConfirm(context, AccountBlocks.confirmTitle(label), AccountTexts.blockBody, AccountTexts.block,
                             { confirmKey: "block-confirm" }, (yes) => {
            if (yes && context) blockPerson(context, userId, username, done)
            else if (done) done(false)
        })
    }

    function blockPerson(context, userId, username, done) {
        AccountBlocks.block(userId, username || "", (ok, failure) => {
            if (!ok && failure && context) Surfaces.showToast(context, failure, true)
            if (done) done(ok)
        })
    }

    function unblockPerson(context, userId, done) {
        AccountBlocks.unblock(userId, (ok, failure) => {
            if (!ok && failure && context) Surfaces.showToast(context, failure, true)
            if (done) done(ok)
        })
    }
}
