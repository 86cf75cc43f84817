pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Composer

// The verbs of one message: the full menu (a menu on a medium window, a
// sheet on a compact one) and the hover bar's glyphs, the question before a
// delete, and copying a message's text or the thread's selection.
QtObject {
    // offered: {key (the row's key), copyText (text), reply, edit, forward,
    // retry, report, cancelUpload, remove: functions; react: a function
    // taking the pressed glyph}. A verb not given is not offered.
    function of(context, offered) {
        const o = offered || {}
        const rules = ComposerSupport.messageActions(o, Theme.language)
        const run = {
            reply: o.reply, edit: o.edit, forward: o.forward, retry: o.retry, report: o.report,
            cancelUpload: o.cancelUpload, remove: o.remove, react: o.react,
            copyText: function() { copyMessageText(context, o.copyText) }
        }
        return { key: o.key || "", menu: rules.menu.map(d => verbOf(d, run)), glyphs: rules.glyphs.map(d => verbOf(d, run)),
                 reactions: rules.reactions }
    }

    function verbOf(d, run) {
        return { label: d.label, icon: d.icon, key: d.key, destructive: d.destructive, action: run[d.verb] }
    }

    function copyMessageText(context, text) {
        ComposerSupport.copyText(text)
        if (context && context.visible)
            Surfaces.showToast(context, ComposerTexts.textCopied, false, "text-copied")
    }

    function selectionAreaOf(item) {
        for (let i = item; i; i = i.parent) {
            if (i.objectName === "thread-selection-area")
                return i
        }
        return null
    }

    // The menu with the selection's "Copy" first when part of the thread's
    // selection lies in this message; it copies the whole selection.
    function withSelectionCopy(context, key, menu) {
        const area = selectionAreaOf(context)
        if (!area || !area.offersCopy(key))
            return menu
        const text = area.selection.text()
        const run = { copySelection: function() { copyMessageText(context, text) } }
        return [verbOf(ComposerSupport.selectionCopyVerb(Theme.language), run)].concat(menu)
    }

    // `at`: the pointer's position in window coordinates, or null.
    // `sheetSlot` (a Component, optional): what heads the sheet when the
    // verbs open as one (a compact window without a position): the quick
    // reactions. An anchored menu never shows it.
    function showMessageActions(context, actions, at, onDone, sheetSlot) {
        const menu = withSelectionCopy(context, actions.key, actions.menu)
        const asSheet = (at === null || at === undefined) && Surfaces.isCompactAt(context)
        const slot = asSheet && sheetSlot ? sheetSlot : null
        return Surfaces.showRowActions(context, menu, { at: at, slot: slot }, onDone)
    }

    function confirmMessageDelete(context, resultCallback) {
        return Surfaces.showConfirm(context, ComposerTexts.deleteTitle, ComposerTexts.deleteBody,
                                    ComposerTexts.deleteConfirm, { destructive: true }, resultCallback)
    }
}
