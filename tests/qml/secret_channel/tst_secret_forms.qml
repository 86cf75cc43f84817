import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.SecretChannel

// The secret channel's forms as a person uses them: picking readers with
// the search and the check rows up to the limit, naming and creating; the
// add-readers step at 49 → 50 → 51; the info's Remove and Leave through
// their confirmations, a refused leave keeping the channel; each form in its
// dialog.
Item {
    id: root
    width: 960
    height: 800
    readonly property Item overlay: T.Overlay.overlay

    Component { id: createComponent; SecretCreateBody { width: 480 } }
    Component { id: pickerComponent; AddReadersBody { width: 480 } }
    Component { id: infoComponent; SecretInfoBody { width: 480 } }
    Component { id: createDialog; SecretCreateDialog {} }
    Component { id: addReadersDialog; AddReadersDialog {} }
    Component { id: infoDialog; SecretInfoDialog {} }

    TestCase {
        name: "SecretForms"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { SecretScreens.close() }
        function cleanup() { Theme.language = "en" }

        function shown(item, name) {
            let found = null
            tryVerify(() => (found = findChild(item, name)) !== null && found.visible, 5000, name)
            return found
        }

        function confirmDialog() {
            let confirm = null
            tryVerify(() => (confirm = findChild(root.overlay, "confirm-dialog-confirm")) !== null)
            mouseClick(confirm)
        }

        function test_pickingSearchingNamingAndCreating() {
            const body = createTemporaryObject(createComponent, root, { form: SecretScreens.createForm({}) })
            const count = shown(body, "secret-count-line")
            compare(count.text, "1 of 50 chosen")
            // A dotless ı is found with a plain i; ticks hidden by the search stay.
            const search = shown(body, "secret-readers-search")
            search.forceActiveFocus()
            for (const ch of "kirmizi") keyClick(ch)
            mouseClick(shown(body, "secret-reader-cem"))
            tryCompare(count, "text", "2 of 50 chosen")
            verify(findChild(body, "secret-reader-bob") === null)
            search.text = ""
            mouseClick(shown(body, "secret-reader-bob"))
            tryCompare(count, "text", "3 of 50 chosen")
            mouseClick(shown(body, "secret-channel-forward"))
            compare(shown(body, "secret-summary").text, "Secret · you, Olga and 2 readers")
            const name = shown(body, "secret-channel-name")
            name.forceActiveFocus()
            for (const ch of "vault") keyClick(ch)
            mouseClick(shown(body, "secret-channel-forward"))
            tryCompare(SecretScreens, "toasts", [])
            tryVerify(() => SecretScreens.serviceCalls().length === 2)
            compare(SecretScreens.serviceCalls(), ["create:s1:vault:cem,bob", "refresh:s1"])
        }

        function test_pickingPastFiftyStopsNext() {
            const form = SecretScreens.createForm({ crowd: 50, pick: SecretScreens.crowdIds(48) })
            const body = createTemporaryObject(createComponent, root, { form: form })
            const forward = shown(body, "secret-channel-forward")
            const count = shown(body, "secret-count-line")
            compare(count.text, "49 of 50 chosen")
            form.toggle("u48")
            tryCompare(count, "text", "50 of 50 chosen")
            verify(forward.enabled)
            form.toggle("u49")
            shown(body, "secret-cap-line")
            verify(!forward.enabled)
            form.toggle("u0")
            tryVerify(() => forward.enabled)
        }

        function test_addingReadersUpToFifty() {
            const body = createTemporaryObject(pickerComponent, root, { picker: SecretScreens.picker(49, 3) })
            const confirm = shown(body, "add-readers-confirm")
            verify(!confirm.enabled)
            mouseClick(shown(body, "add-reader-p1"))
            const count = findChild(body, "add-readers-count")
            tryCompare(count, "text", "50 of 50 after adding")
            verify(confirm.enabled)
            mouseClick(shown(body, "add-reader-p2"))
            tryCompare(count, "text", "51 of 50 after adding")
            shown(body, "add-readers-full")
            verify(!confirm.enabled)
            const pill = shown(body, "add-reader-pill-p2")
            // The chips flow one after the other.
            tryVerify(() => pill.x > 0)
            mouseClick(pill)
            tryVerify(() => confirm.enabled)
            compare(confirm.text, "Add 1")
            mouseClick(confirm)
            tryCompare(SecretScreens, "toasts", ["answered:p1"])
        }

        function test_removingAReaderAfterConfirming() {
            const body = createTemporaryObject(infoComponent, root, { info: SecretScreens.info({}) })
            compare(shown(body, "secret-info-count").text, "2 readers · End-to-end encrypted")
            verify(findChild(body, "secret-remove-me") === null || !findChild(body, "secret-remove-me").visible)
            verify(findChild(body, "secret-remove-own") === null || !findChild(body, "secret-remove-own").visible)
            mouseClick(shown(body, "secret-remove-bob"))
            confirmDialog()
            tryCompare(body.info, "readers", ["own", "me"])
            compare(SecretScreens.serviceCalls(), ["remove:sc1:bob", "refresh:s1"])
            tryCompare(findChild(body, "secret-info-count"), "text", "1 reader · End-to-end encrypted")
        }

        function test_aRefusedLeaveKeepsTheChannel() {
            const body = createTemporaryObject(infoComponent, root, { info: SecretScreens.info({ manager: false, refuse: "SECRET_CHANNEL_OUTSIDE" }) })
            verify(!findChild(body, "secret-delete-channel").visible)
            verify(!findChild(body, "secret-add-readers").visible)
            mouseClick(shown(body, "secret-leave-channel"))
            confirmDialog()
            compare(shown(body, "secret-info-error").text, "Only a reader of this Secret channel can change who reads it.")
            compare(SecretScreens.serviceCalls(), ["remove:sc1:me"])
            compare(SecretScreens.toasts, [])
            mouseClick(shown(body, "secret-leave-channel"))
            confirmDialog()
            tryCompare(SecretScreens, "toasts", ["gone"])
            compare(SecretScreens.serviceCalls(), ["remove:sc1:me", "remove:sc1:me", "clear:sc1"])
        }

        // Each form in its dialog, as a medium window opens it: titled, and
        // closed by what ends the form (a made channel, the picked members,
        // a deleted channel) or by its close button.
        function test_theDialogsCloseWhenTheirFormEnds_data() {
            return [
                { tag: "create", dialog: createDialog, frame: "secret-create-dialog", title: "New secret channel", close: "form-dialog-close",
                  made: () => ({ creation: SecretScreens.createForm({}) }), end: function(panel) {} },
                { tag: "created", dialog: createDialog, frame: "secret-create-dialog", title: "New secret channel",
                  made: () => ({ creation: SecretScreens.createForm({ pick: ["bob"], step: 1, name: "vault" }) }),
                  end: function(panel) { mouseClick(shown(panel, "secret-channel-forward")) } },
                { tag: "add readers", dialog: addReadersDialog, frame: "add-readers-dialog", title: "Add readers",
                  made: () => ({ picker: SecretScreens.picker(0, 2) }),
                  end: function(panel) { mouseClick(shown(panel, "add-reader-p1")); mouseClick(shown(panel, "add-readers-confirm")) } },
                { tag: "info", dialog: infoDialog, frame: "secret-info-dialog", title: "vault", close: "form-dialog-close",
                  made: () => ({ info: SecretScreens.info({}) }), end: function(panel) {} },
                { tag: "deleted", dialog: infoDialog, frame: "secret-info-dialog", title: "vault",
                  made: () => ({ info: SecretScreens.info({}) }),
                  end: function(panel) {
                      mouseClick(shown(panel, "secret-delete-channel"))
                      let typed = null
                      tryVerify(() => (typed = findChild(root.overlay, "confirm-dialog-typed")) !== null)
                      typed.text = "vault"
                      confirmDialog()
                  } }
            ]
        }

        function test_theDialogsCloseWhenTheirFormEnds(data) {
            let closed = false
            Surfaces.showAdaptiveSheet(root, data.dialog, { maxWidth: 480, scrollable: false, properties: data.made() },
                                       function() { closed = true })
            let frame = null
            tryVerify(() => (frame = findChild(root.overlay, data.frame)) !== null && frame.visible)
            compare(frame.title, data.title)
            verify(findChild(root.overlay, "adaptive-sheet-dialog").width <= 480)
            if (data.close)
                mouseClick(shown(frame, data.close))
            else
                data.end(frame)
            tryVerify(() => closed, 5000, data.tag)
        }
    }
}
