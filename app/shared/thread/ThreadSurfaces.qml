pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Composer
import Kavru.Thread

// The thread's flows over the design's surfaces: opening a received file
// (with the warning for files that can run something), the "Why?"
// explainer, and opening or copying a link of a message.
QtObject {
    id: surfaces

    // Hands files over on the thread's services.
    readonly property ReceivedFileOpener fileOpener: ReceivedFileOpener {}

    // Hands `path` to the system's program for it; a file that can run a
    // program asks first. `done` runs once with true when it was handed over.
    function openReceivedFile(context, path, done) {
        const warning = ThreadSupport.openWarning(path, Theme.language)
        if (!warning.runnable) {
            surfaces.fileOpener.open(path)
            if (typeof done === "function") done(true)
            return
        }
        Surfaces.showConfirm(context, warning.title, warning.body, ThreadTexts.openAnyway, {
            destructive: true,
            confirmKey: "attachment-open-anyway",
            cancelKey: "attachment-open-cancel"
        }, function(confirmed) {
            if (confirmed)
                surfaces.fileOpener.open(path)
            if (typeof done === "function") done(confirmed)
        })
    }

    function showWhy(context, inChannel) {
        Surfaces.showNotice(context, ThreadTexts.whyTitle, ThreadSupport.whyBody(inChannel, Theme.language),
                            ThreadTexts.gotIt)
    }

    // Opens link `number` of a LinkTextModel shown by `view`.
    function openLink(view, model, number) {
        const address = model.addressOf(number)
        const kind = model.kindOf(number)
        if (address.length === 0)
            return
        if (kind === "appScreen") {
            model.openAppLink(address, false)
        } else if (kind === "appJoin") {
            Surfaces.showConfirm(view, ThreadTexts.joinGroupTitle, address, ThreadTexts.joinGroup, {
                destructive: false, confirmKey: "link-join-group", cancelKey: "link-join-group-cancel"
            }, function(confirmed) { if (confirmed && view && view.visible) model.openAppLink(address, true) })
        } else {
            Surfaces.showConfirm(view, ThreadTexts.openLinkTitle, address, ThreadTexts.openLink, {
                destructive: false, confirmKey: "link-guard-open", cancelKey: "link-guard-cancel"
            }, function(confirmed) { if (confirmed) model.openExternally(address) })
        }
    }

    function linkActions(view, model, number) {
        const address = model.addressOf(number)
        return [
            { label: ThreadTexts.openLink, icon: "open_in_new", key: "link-menu-open", destructive: false,
              action: function() { openLink(view, model, number) } },
            { label: ThreadTexts.copyLink, icon: "link", key: "link-menu-copy", destructive: false,
              action: function() {
                  ComposerSupport.copyText(address)
                  if (view && view.visible)
                      Surfaces.showToast(view, ThreadTexts.linkCopied, false, "")
              } }
        ]
    }
}
