import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.SecretChannel

// A secret channel as a person uses it: the reader line in the header, the
// head with the owner's line, the notice about older messages, sending with
// Enter, a refused send's failure bar, a failed row clicked to go again, a
// quote of a message not on this device, the info from the title.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: pageComponent; SecretChannelPage { anchors.fill: parent } }

    TestCase {
        name: "SecretChannelView"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { SecretScreens.close() }
        function cleanup() { Theme.language = "en" }

        function openPage(setup) {
            const facade = SecretScreens.open(setup || {})
            return createTemporaryObject(pageComponent, root, { facade: facade })
        }

        function shown(item, name) {
            let found = null
            tryVerify(() => (found = findChild(item, name)) !== null && found.visible, 5000, name)
            return found
        }

        function test_theHeaderCountsTheReadersButTheOwner_data() {
            return [
                { tag: "owner alone", readers: "own", en: "0 readers · End-to-end encrypted", tr: "0 okuyucu · Uçtan uca şifreli" },
                { tag: "one", readers: "own,me", en: "1 reader · End-to-end encrypted", tr: "1 okuyucu · Uçtan uca şifreli" },
                { tag: "two", readers: "own,me,bob", en: "2 readers · End-to-end encrypted", tr: "2 okuyucu · Uçtan uca şifreli" },
            ]
        }
        function test_theHeaderCountsTheReadersButTheOwner(data) {
            const page = openPage({ readers: data.readers })
            tryCompare(page.facade, "subtitle", data.en)
            Theme.language = "tr"
            tryCompare(page.facade, "subtitle", data.tr)
        }

        function test_theHeadShowsTheOwnerAboveTheOldestMessage() {
            const page = openPage({ count: 0 })
            shown(page, "secret-list")
            const owner = shown(page, "secret-owner-row")
            compare(owner.text, "Olga owns this server and is always a reader here.")
            verify(findChild(page, "secret-head").visible)
        }

        function test_olderThanThisDeviceIsSaidOnlyWhenTrue_data() {
            return [{ tag: "predates", predates: true }, { tag: "not", predates: false }]
        }
        function test_olderThanThisDeviceIsSaidOnlyWhenTrue(data) {
            const page = openPage({ predates: data.predates })
            shown(page, "secret-list")
            const line = findChild(page, "secret-predates")
            tryCompare(line, "visible", data.predates)
            compare(line.text, "Messages from before you added this device aren't available here.")
        }

        function test_enterSendsAndARefusalShowsItsFailure() {
            const page = openPage({ failNext: true })
            shown(page, "secret-list")
            const field = findChild(page, "composer-field")
            field.forceActiveFocus()
            keyClick("h")
            keyClick("i")
            keyClick(Qt.Key_Return)
            tryCompare(SecretScreens, "sent", ["send:hi"])
            const bar = shown(page, "secret-error")
            verify(bar.text.length > 0)
        }

        function test_aFailedRowClickedGoesAgainOnce() {
            const page = openPage({ sampler: true })
            const list = shown(page, "secret-list")
            let failed = null
            tryVerify(() => (failed = findChild(list, "secret-bubble-failed")) !== null)
            verify(failed.failed)
            failed.retry()
            failed.retry()
            tryCompare(SecretScreens, "sent", ["send:This one did not go"])
        }

        function test_aQuoteOfAMessageNotOnThisDeviceSaysSo() {
            const page = openPage({ sampler: true })
            const list = shown(page, "secret-list")
            let quoting = null
            tryVerify(() => (quoting = findChild(list, "secret-bubble-quoting")) !== null)
            quoting.quoteClicked("gone")
            tryCompare(SecretScreens, "toasts", ["This message isn't on this device"])
        }

        function test_theMentionPickerOffersTheOtherReadersAndEveryone() {
            const page = openPage({})
            shown(page, "secret-list")
            tryVerify(() => page.facade.subtitle.length > 0)
            const field = findChild(page, "composer-field")
            field.forceActiveFocus()
            keyClick("@")
            shown(page, "secret-mention-picker")
            const labels = page.facade.mentionRows.map(r => r.label)
            verify(labels.indexOf("Olga") >= 0, labels)
            verify(labels.indexOf("Bob") >= 0, labels)
            verify(labels.indexOf("Me") < 0, "never the user")
            verify(labels.indexOf("Cem") < 0, "never a member who does not read the channel")
            verify(page.facade.mentionRows.some(r => r.everyone), "@everyone is always offered")
            keyClick("b")
            tryCompare(page.facade.mentionRows, "length", 1)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryVerify(() => field.text.indexOf("Bob") >= 0, 5000, field.text)
            compare(SecretScreens.sent, [])
            verify(!findChild(page, "secret-mention-picker").visible)
        }

        // The title opens the info over the readers the channel knows;
        // leaving there closes the info, then the page.
        function test_theTitleOpensTheInfoAndLeavingLeavesThePage() {
            const page = openPage({ readers: "own,me,bob" })
            tryVerify(() => page.facade.subtitle.length > 0)
            mouseClick(shown(page, "pane-header-title-door"))
            let dialog = null
            tryVerify(() => (dialog = findChild(root.overlay, "secret-info-dialog")) !== null && dialog.visible)
            compare(dialog.title, "vault")
            tryCompare(shown(dialog, "secret-info-count"), "text", "2 readers · End-to-end encrypted")
            const leaveButton = shown(dialog, "secret-leave-channel")
            waitForRendering(dialog)
            mouseClick(leaveButton)
            let confirm = null
            tryVerify(() => (confirm = findChild(root.overlay, "confirm-dialog-confirm")) !== null && confirm.visible)
            waitForRendering(confirm)
            mouseClick(confirm)
            tryVerify(() => SecretScreens.viewServiceCalls().length === 2, 5000, SecretScreens.viewServiceCalls().join(" "))
            compare(SecretScreens.viewServiceCalls(), ["remove:sc1:me", "clear:sc1"])
            tryCompare(SecretScreens, "toasts", ["back"])
            tryVerify(() => findChild(root.overlay, "secret-info-dialog") === null)
        }
    }
}
