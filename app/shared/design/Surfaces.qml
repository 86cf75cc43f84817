pragma Singleton
import QtQuick
import Kavru.Design

// Every dialog, sheet, popover, menu and toast goes through these
// operations. Each takes the item it is opened from (for its window and
// size class) and reports its result through an optional callback that
// runs once, after the surface has gone. Each returns the surface.
QtObject {
    id: surfaces

    // Made from their files on first use (the views themselves call these
    // operations, so they are not declared inline).
    readonly property Component dialogComponent: Qt.createComponent(Qt.resolvedUrl("DesignDialog.qml"))
    readonly property Component sheetComponent: Qt.createComponent(Qt.resolvedUrl("BottomSheet.qml"))
    readonly property Component popoverComponent: Qt.createComponent(Qt.resolvedUrl("AnchoredPopover.qml"))
    readonly property Component menuComponent: Qt.createComponent(Qt.resolvedUrl("RowActionsMenu.qml"))
    readonly property Component confirmBody: Qt.createComponent(Qt.resolvedUrl("ConfirmBody.qml"))
    readonly property Component nameFormBody: Qt.createComponent(Qt.resolvedUrl("NameFormBody.qml"))
    readonly property Component actionSheetBody: Qt.createComponent(Qt.resolvedUrl("ActionSheetBody.qml"))

    // The open anchored popovers: a route change, or a dialog or sheet that
    // covers the page, closes them (focus back to their triggers).
    property var openPopovers: []

    function closeAnchoredPopovers() {
        const open = openPopovers
        openPopovers = []
        for (let i = 0; i < open.length; ++i) {
            const popover = open[i]
            if (popover && popover.opened !== undefined && popover.visible)
                popover.finish(undefined, true)
        }
    }
    // The router calls this when the top location changes.
    function routeChanged() { closeAnchoredPopovers() }

    // The window's root item of an item.
    function rootOf(item) {
        let p = item
        while (p && p.parent)
            p = p.parent
        return p
    }
    function isCompactAt(item) {
        const root = rootOf(item)
        return !root || Design.isCompact(root.width, root.height)
    }
    function opt(options, name, fallback) {
        return options && options[name] !== undefined && options[name] !== null ? options[name] : fallback
    }

    // A modal dialog in the design's style with `body` as content.
    function showDesignDialog(context, body, options, resultCallback) {
        closeAnchoredPopovers()
        const dialog = dialogComponent.createObject(rootOf(context), {
            body: body,
            bodyProperties: opt(options, "properties", {}),
            barrierDismissible: opt(options, "barrierDismissible", true),
            barrierLabel: opt(options, "barrierLabel", DesignTexts.dismissSurface),
            panelWidth: opt(options, "width", 420),
            panelName: opt(options, "panelName", "design-dialog"),
            scrollable: opt(options, "scrollable", false),
            resultCallback: resultCallback || null
        })
        dialog.open()
        return dialog
    }

    // A dialog on a medium window, a bottom sheet on a compact one (always
    // dismissible there).
    function showAdaptiveSheet(context, body, options, resultCallback) {
        if (isCompactAt(context)) {
            closeAnchoredPopovers()
            const sheet = sheetComponent.createObject(rootOf(context), {
                body: body,
                bodyProperties: opt(options, "properties", {}),
                resultCallback: resultCallback || null
            })
            sheet.open()
            return sheet
        }
        return showDesignDialog(context, body, {
            properties: opt(options, "properties", {}),
            barrierDismissible: opt(options, "barrierDismissible", true),
            width: opt(options, "maxWidth", 420),
            scrollable: opt(options, "scrollable", true),
            panelName: "adaptive-sheet-dialog"
        }, resultCallback)
    }

    // Yes or no before an action: true only when confirmed; false on
    // cancel, Escape or a click on the scrim. options: cancelLabel,
    // destructive (default true), typedName, confirmKey, cancelKey.
    function showConfirm(context, title, body, confirmLabel, options, resultCallback) {
        const root = rootOf(context)
        return showDesignDialog(context, confirmBody, {
            width: Math.min(440, root.width - 48),
            panelName: "confirm-dialog-panel",
            properties: {
                title: title, text: body, confirmLabel: confirmLabel,
                cancelLabel: opt(options, "cancelLabel", ""),
                destructive: opt(options, "destructive", true),
                typedName: opt(options, "typedName", ""),
                confirmKey: opt(options, "confirmKey", "confirm-dialog-confirm"),
                cancelKey: opt(options, "cancelKey", "confirm-dialog-cancel"),
                notice: false
            }
        }, function(result) { if (typeof resultCallback === "function") resultCallback(result === true) })
    }

    // A one-button explanation: true when the button was pressed.
    function showNotice(context, title, body, buttonLabel, resultCallback) {
        const root = rootOf(context)
        const dialog = showDesignDialog(context, confirmBody, {
            width: Math.min(440, root.width - 48),
            panelName: "confirm-dialog-panel",
            properties: {
                title: title, text: body, confirmLabel: buttonLabel, destructive: false, notice: true,
                confirmKey: "attachment-why-explainer-button"
            }
        }, function(result) { if (typeof resultCallback === "function") resultCallback(result === true ? true : undefined) })
        if (dialog.bodyItem)
            dialog.bodyItem.objectName = "attachment-why-explainer"
        return dialog
    }

    // A one-field name form: the trimmed name, or undefined.
    function showNameForm(context, title, initialText, saveLabel, options, resultCallback) {
        return showAdaptiveSheet(context, nameFormBody, {
            scrollable: true,
            properties: { title: title, initialText: initialText, saveLabel: saveLabel,
                          label: opt(options, "label", "") }
        }, resultCallback)
    }

    // A panel next to `anchor` answering one value (through closePopover);
    // a bottom sheet on a compact window. options: alignment ("start" or
    // "end").
    function showAnchoredPopover(anchor, body, spokenLabel, width, options, resultCallback) {
        if (isCompactAt(anchor))
            return showAdaptiveSheet(anchor, body, { maxWidth: Math.max(width, 380) }, resultCallback)
        if (!Design.allowPopoverOpen(anchor)) {
            if (typeof resultCallback === "function")
                Qt.callLater(() => resultCallback(undefined))
            return null
        }
        const root = rootOf(anchor)
        const topLeft = anchor.mapToItem(root, 0, 0)
        const popover = popoverComponent.createObject(root, {
            anchor: anchor,
            trigger: focusTriggerOf(anchor),
            anchorRect: Qt.rect(topLeft.x, topLeft.y, anchor.width, anchor.height),
            panelWidth: width,
            spokenLabel: spokenLabel,
            alignment: opt(options, "alignment", "start"),
            body: body,
            resultCallback: resultCallback || null
        })
        popover.open()
        openPopovers = openPopovers.filter(p => p && p.visible).concat([popover])
        return popover
    }

    // The control focus goes back to: the anchor when it takes focus, else
    // its first focusable descendant, else the item focused now.
    function focusTriggerOf(anchor) {
        function find(item) {
            if (!item || !item.visible || !item.enabled)
                return null
            if (item.activeFocusOnTab || item.focusPolicy !== undefined && item.focusPolicy !== Qt.NoFocus)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = find(item.children[i])
                if (found)
                    return found
            }
            return null
        }
        return find(anchor) || anchor
    }

    // Closes the popover (or sheet) around `item` with a result.
    function closePopover(item, result) {
        for (let p = item; p; p = p.parent) {
            if (p.popoverHost) {
                if (p.popoverHost.finish.length >= 2)
                    p.popoverHost.finish(result, true)
                else
                    p.popoverHost.finish(result)
                return true
            }
        }
        return false
    }

    // A row's verbs as a menu at `at` (window coordinates) or next to the
    // row, or as a sheet on a compact window without a position. options:
    // at, header (Component), caption, footer, slot. onDone runs after the
    // surface has gone and the chosen verb has been started.
    function showRowActions(context, verbs, options, onDone) {
        const at = opt(options, "at", null)
        const header = opt(options, "header", null)
        const caption = opt(options, "caption", null)
        const footer = opt(options, "footer", null)
        const slot = opt(options, "slot", null)
        const form = Design.rowActionsForm(verbs.length, !!caption || !!footer || !!slot, !!header,
                                           isCompactAt(context), at !== null)
        if (form === "nothing") {
            if (typeof onDone === "function")
                Qt.callLater(onDone)
            return null
        }
        if (form === "menu")
            return openMenu(context, verbs, { at: at, caption: caption, footer: footer, slot: slot, touch: false }, onDone)
        return openActionSheet(context, verbs, { header: header, caption: caption, footer: footer, slot: slot }, onDone)
    }

    // Where a primary tap should open actions: nothing on a compact window
    // (a sheet), the tap's position otherwise (a menu there). Pass the
    // result as showRowActions' `at`.
    function tapAnchor(context, point) {
        return isCompactAt(context) ? null : point
    }

    // The verbs of a submenu as they are now: its function gives a list,
    // or an object whose `verbs` list fills in later (a binding on this
    // follows it).
    function submenuVerbs(source) {
        if (Array.isArray(source))
            return source
        return source && Array.isArray(source.verbs) ? source.verbs : []
    }

    // Always the menu form, anchored to the item; touch sizing when the
    // window is compact.
    function showActionsMenu(context, verbs, onDone) {
        return openMenu(context, verbs, { at: null, touch: isCompactAt(context) }, onDone)
    }

    function openMenu(context, verbs, options, onDone) {
        if (verbs.length === 0 && !options.caption && !options.footer && !options.slot) {
            if (typeof onDone === "function")
                Qt.callLater(onDone)
            return null
        }
        const root = rootOf(context)
        let rect
        if (options.at) {
            rect = Qt.rect(options.at.x, options.at.y, 0, 0)
        } else {
            const p = context.mapToItem(root, 0, 0)
            rect = Qt.rect(p.x, p.y, context.width, context.height)
        }
        const menu = menuComponent.createObject(root, {
            verbs: verbs, caption: options.caption || null, footer: options.footer || null,
            slot: options.slot || null, touch: !!options.touch, anchorRect: rect,
            finishedCallback: function(verb) { runChosen(context, verb, onDone, options.touch) }
        })
        menu.open()
        return menu
    }

    function openActionSheet(context, verbs, options, onDone) {
        return showAdaptiveSheetForced(context, actionSheetBody, {
            verbs: verbs, header: options.header || null, caption: options.caption || null,
            footer: options.footer || null, slot: options.slot || null
        }, function(verb) { runChosen(context, verb, onDone, true) })
    }

    // A verb chosen from a menu or sheet that has closed: a submenu opens as
    // a sheet (`submenuSheet`) only while the row's view is still shown;
    // otherwise the verb's action runs. Then onDone.
    function runChosen(context, verb, onDone, submenuSheet) {
        if (verb && typeof verb.submenu === "function" && submenuSheet && Design.stillShown(context)) {
            showSubmenuSheet(context, verb, onDone)
            return
        }
        if (verb && typeof verb.action === "function")
            verb.action()
        if (typeof onDone === "function")
            onDone()
    }

    // A submenu as a bottom sheet with the verb's label as its section label.
    function showSubmenuSheet(context, verb, onDone) {
        const source = verb.submenu()
        return showAdaptiveSheetForced(context, actionSheetBody,
            { submenuSource: source, sectionLabel: verb.label || "" },
            function(chosen) { runChosen(context, chosen, onDone, true) })
    }

    // The bottom sheet whatever the size class (row actions' sheet form).
    function showAdaptiveSheetForced(context, body, properties, resultCallback) {
        const sheet = sheetComponent.createObject(rootOf(context), {
            body: body, bodyProperties: properties, resultCallback: resultCallback || null
        })
        sheet.open()
        return sheet
    }

    // What a community channel is, and the bots that read everything in it
    // (null when the server has no bots).
    function showCommunityRoomSheet(context, bots, resultCallback) {
        return showAdaptiveSheet(context, Qt.createComponent(Qt.resolvedUrl("CommunityRoomSheet.qml")),
                                 { properties: { bots: bots } }, resultCallback)
    }

    // Selects a category in the nearest settings split above `item`, as a
    // click on its row would; nothing without a split.
    function selectSettingsCategory(item, id) {
        for (let p = item; p; p = p.parent) {
            if (p.isSettingsSplit === true) {
                p.select(id)
                return true
            }
        }
        return false
    }

    // The feedback sheet, asked for by views below the area that owns it
    // (the shell's rail); the application root answers the request.
    signal feedbackSheetAsked(var context)
    function showFeedbackSheet(context) {
        surfaces.feedbackSheetAsked(context)
    }

    // A short line over the bottom of the window for 4 s (6 s for a
    // failure), one at a time.
    function showToast(context, text, failure, key) {
        Toasts.show(text, !!failure, key || "")
    }
}
