import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Forwarding

// Forwarding, reporting and feedback as a person does them: pick targets by
// clicks and keys and send; report a message with its evidence; send
// feedback, and see a failure on the sheet.
Item {
    id: root
    width: 1000
    height: 720
    readonly property Item overlay: T.Overlay.overlay

    TestCase {
        name: "Forwarding"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            ForwardingScene.reset()
            Toasts.clear()
            Theme.language = "en"
        }

        function cleanup() {
            for (const name of ["forward-picker", "report-sheet", "feedback-sheet"]) {
                const open = findChild(root.overlay, name)
                if (open && open.host)
                    open.host.finish(undefined)
                tryVerify(() => findChild(root.overlay, name) === null)
            }
        }

        function openPicker() {
            ForwardingDoors.forwardStoredMessage(root, "m1")
            tryVerify(() => findChild(root.overlay, "forward-picker") !== null)
            const picker = findChild(root.overlay, "forward-picker")
            tryVerify(() => picker.facade.loaded)
            return picker
        }
        function row(picker, id) { return findChild(picker, "forward-row-" + id) }
        function waitRow(picker, id) {
            tryVerify(() => row(picker, id) !== null)
            return row(picker, id)
        }
        function closed() { return findChild(root.overlay, "forward-picker") === null }

        function test_chooseUpToFiveInChoiceOrderAndSend() {
            ForwardingScene.fillLists(7)
            ForwardingScene.fillThread(1, 0)
            const picker = openPicker()
            compare(findChild(picker, "forward-count").text, "Choose up to 5")
            verify(!findChild(picker, "forward-send").enabled)
            verify(findChild(picker, "forward-community-notice").visible)
            findChild(picker, "forward-list").positionViewAtEnd()
            tryVerify(() => findChild(picker, "forward-secret-header") !== null)
            verify(findChild(picker, "forward-cross-surface-header") !== null)
            findChild(picker, "forward-list").positionViewAtBeginning()
            for (const id of ["c-3", "c-1", "c-5", "c-2", "c-4"])
                mouseClick(waitRow(picker, id))
            compare(findChild(picker, "forward-count").text, "5 of 5 chosen")
            verify(!findChild(picker, "forward-check-c-6").enabled)
            verify(findChild(picker, "forward-check-c-1").enabled)
            mouseClick(row(picker, "c-6"))
            compare(picker.facade.count, 5)
            mouseClick(row(picker, "c-1"))
            verify(findChild(picker, "forward-check-c-6").enabled)
            mouseClick(row(picker, "c-6"))
            mouseClick(findChild(picker, "forward-send"))
            tryVerify(closed)
            tryVerify(() => ForwardingScene.sent().length === 5)
            compare(ForwardingScene.sent(), ["sendText(c-3|line 1)", "sendText(c-5|line 1)", "sendText(c-2|line 1)",
                                             "sendText(c-4|line 1)", "sendText(c-6|line 1)"])
            compare(findChild(root.overlay, "forward-progress"), null)
            tryCompare(Toasts, "text", "Forwarded to 5")
            compare(Toasts.failure, false)
        }

        function test_searchFoldsAndEnterSendsWithAFailureNamed() {
            ForwardingScene.fillLists(2)
            ForwardingScene.fillThread(1, 0)
            ForwardingScene.refuse("c-isk")
            const picker = openPicker()
            const search = findChild(picker, "forward-search")
            search.forceActiveFocus()
            keyClick(Qt.Key_I)
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_T)
            tryVerify(() => row(picker, "c-1") === null)
            waitRow(picker, "c-ist")
            verify(row(picker, "c-isk") !== null)
            mouseClick(row(picker, "c-isk"))
            mouseClick(row(picker, "c-ist"))
            search.forceActiveFocus()
            keyClick(Qt.Key_Z)
            tryVerify(() => findChild(picker, "forward-empty").visible)
            compare(findChild(picker, "forward-empty").text, "No match for “istz”")
            keyClick(Qt.Key_Return)
            tryVerify(closed)
            tryCompare(Toasts, "text", "Forwarded to 1 of 2. Couldn't forward to ıstakoz")
            compare(Toasts.failure, true)
        }

        function test_selectAllKeysAndEscapeThenCancelSendsNothing() {
            ForwardingScene.fillLists(7)
            ForwardingScene.fillThread(1, 0)
            const picker = openPicker()
            mouseClick(waitRow(picker, "c-2"), 60, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(picker.facade.count, 1)
            keyClick(Qt.Key_Escape)
            compare(picker.facade.count, 0)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            compare(picker.facade.selection.selected, ["c-1", "c-2", "c-3", "c-4", "c-5"])
            mouseClick(findChild(picker, "forward-cancel"))
            tryVerify(closed)
            wait(0)
            compare(ForwardingScene.sent().length, 0)
        }

        function test_aPhotoToAChannelShowsProgress() {
            ForwardingScene.fillLists(1)
            ForwardingScene.fillThread(1, 1)
            const picker = openPicker()
            waitRow(picker, "ch-general")
            // "news" takes no files: not offered for a photo.
            compare(row(picker, "ch-news"), null)
            verify(findChild(picker, "forward-cost-ch-general").visible)
            mouseClick(row(picker, "ch-general"))
            mouseClick(row(picker, "c-1"))
            // The channel leg comes first and waits for the service.
            ForwardingScene.holdChannelLegs(true)
            mouseClick(findChild(picker, "forward-send"))
            tryVerify(closed)
            let line = null
            tryVerify(() => (line = findChild(root.overlay, "forward-progress-line")) !== null && line.visible)
            tryCompare(line, "text", "Forwarding 1 of 2…")
            keyClick(Qt.Key_Escape)
            wait(0)
            verify(findChild(root.overlay, "forward-progress") !== null, "a forward under way cannot be dismissed")
            compare(ForwardingScene.sent(), [])
            ForwardingScene.holdChannelLegs(false)
            tryVerify(() => findChild(root.overlay, "forward-progress") === null)
            tryCompare(Toasts, "text", "Forwarded to 2")
            compare(ForwardingScene.downloadsMade(), 1)
            compare(ForwardingScene.sent(), ["forwardAttachmentIntoChannel(ch-general|s-makers|line 1|7)",
                                             "copiedAttachment(c-1|dm/beach|line 1)"])
        }

        function test_failedListOffersTryAgain() {
            ForwardingScene.fillLists(2)
            ForwardingScene.failLists(true)
            ForwardingScene.fillThread(1, 0)
            ForwardingDoors.forwardStoredMessage(root, "m1")
            tryVerify(() => findChild(root.overlay, "forward-retry") !== null
                      && findChild(root.overlay, "forward-retry").visible)
            const picker = findChild(root.overlay, "forward-picker")
            ForwardingScene.failLists(false)
            mouseClick(findChild(picker, "forward-retry"))
            tryVerify(() => picker.facade.loaded)
            tryVerify(() => row(picker, "c-2") !== null)
            mouseClick(findChild(picker, "form-dialog-close") || findChild(picker, "forward-cancel"))
            tryVerify(closed)
        }

        // Scrolls the report form until the item shows, and gives it back.
        function reveal(sheet, name) {
            const item = findChild(sheet, name)
            const at = item.mapToItem(sheet.contentItem, 0, 0)
            sheet.contentY = Math.max(0, Math.min(at.y - 40, sheet.contentHeight - sheet.height))
            return item
        }

        function openReport(messageId) {
            ForwardingDoors.reportStoredMessage(root, messageId, "direct")
            tryVerify(() => findChild(root.overlay, "report-sheet") !== null)
            return findChild(root.overlay, "report-sheet")
        }

        function test_reportAMessageWithEvidenceAndAlsoBlock() {
            ForwardingScene.fillThread(8, 0)
            const sheet = openReport("m8")
            compare(sheet.form.title, "Report message")
            const send = findChild(sheet, "report-send")
            verify(!send.enabled)
            verify(findChild(sheet, "report-evidence-switch").visible)
            compare(sheet.form.evidenceTitle, "Send these 5 messages to Kavru")
            compare(sheet.form.alsoBlockLabel, "Also block @bob")
            mouseClick(findChild(sheet, "report-reason-spam"))
            verify(send.enabled)
            mouseClick(reveal(sheet, "report-words"))
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            mouseClick(reveal(sheet, "report-also-block"))
            verify(sheet.form.alsoBlock)
            mouseClick(reveal(sheet, "report-send"))
            tryVerify(() => ForwardingScene.blocksWaiting() === 1)
            compare(ForwardingScene.lastReport().reason, "spam")
            compare(ForwardingScene.lastReport().words, "hi")
            compare(ForwardingScene.lastReport().evidence, 5)
            ForwardingScene.answerBlock(true)
            tryCompare(Toasts, "key", "report-thanks")
            verify(ForwardingScene.blocked("u-bob"))
        }

        // A user's report (from a profile): named by the handle, no
        // evidence, and "also block" offered for the person.
        function test_reportAUserFromTheirProfile() {
            ForwardingDoors.reportUser(root, false, "Ada Yılmaz", "u-ada", "ada")
            tryVerify(() => findChild(root.overlay, "report-sheet") !== null)
            const sheet = findChild(root.overlay, "report-sheet")
            compare(sheet.form.title, "Report @ada")
            verify(!findChild(sheet, "report-evidence-switch").visible)
            compare(sheet.form.alsoBlockLabel, "Also block @ada")
            const reports = ForwardingScene.reportCount()
            mouseClick(findChild(sheet, "report-reason-harassment"))
            mouseClick(reveal(sheet, "report-send"))
            tryVerify(() => ForwardingScene.reportCount() === reports + 1)
            compare(ForwardingScene.lastReport().reason, "harassment")
            compare(ForwardingScene.lastReport().evidence, 0)
            tryVerify(() => findChild(root.overlay, "report-sheet") === null)
        }

        function test_reportWithoutEvidenceAndAFailureKeepsTheSheet() {
            ForwardingScene.fillThread(1, 0)
            const sheet = openReport("m1")
            compare(sheet.form.evidenceTitle, "Send this message to Kavru")
            mouseClick(findChild(sheet, "report-reason-other"))
            mouseClick(reveal(sheet, "report-evidence-switch"))
            compare(findChild(sheet, "report-evidence-preview").opacity, 0.4)
            ForwardingScene.failReports(true)
            mouseClick(reveal(sheet, "report-send"))
            tryVerify(() => findChild(sheet, "report-failure").visible)
            ForwardingScene.failReports(false)
            const before = ForwardingScene.reportCount()
            mouseClick(reveal(sheet, "report-send"))
            tryVerify(() => findChild(root.overlay, "report-sheet") === null)
            compare(ForwardingScene.reportCount(), before + 1)
            compare(ForwardingScene.lastReport().evidence, 0)
            tryCompare(Toasts, "text", "Thanks, Kavru will look at this within 24 hours.")
        }

        // Each kind shows its glyph beside its word; the line under the words
        // names the version and the system this device runs (the tests run on
        // Linux) in both languages.
        function test_feedbackKindsShowTheirGlyphsAndTheLineNamesTheApp() {
            const cases = [
                { language: "en", words: ["Bug", "Idea", "Other"],
                  line: "Sent with your words: Kavru 1.0.9 on Linux. No messages and no screenshots are sent." },
                { language: "tr", words: ["Hata", "Fikir", "Diğer"],
                  line: "Yazdıklarınla birlikte gönderilir: Linux üzerinde Kavru 1.0.9. Hiçbir mesaj ve ekran görüntüsü gönderilmez." },
            ]
            const glyphs = { bug: "bug_report", idea: "lightbulb", other: "chat_bubble" }
            for (const c of cases) {
                Theme.language = c.language
                ForwardingDoors.showFeedbackSheet(root)
                tryVerify(() => findChild(root.overlay, "feedback-sheet") !== null)
                const sheet = findChild(root.overlay, "feedback-sheet")
                waitForRendering(sheet)
                compare(findChild(sheet, "feedback-sent-with").text, c.line)
                const kinds = Object.keys(glyphs)
                for (let i = 0; i < kinds.length; ++i) {
                    const segment = findChild(sheet, "feedback-type-" + kinds[i])
                    const glyph = findChild(segment, "segment-icon")
                    compare(glyph.name, glyphs[kinds[i]], c.language + " " + kinds[i])
                    verify(glyph.visible && glyph.width > 0)
                    compare(segment.Accessible.name, c.words[i])
                    // Glyph and word fit the segment side by side.
                    const word = glyph.parent.children[1]
                    verify(word.x >= glyph.x + glyph.width, kinds[i])
                    verify(word.mapToItem(segment, word.width, 0).x <= segment.width, kinds[i])
                    verify(!word.truncated, kinds[i])
                }
                // The selected segment's glyph takes the accent, like its word.
                const bug = findChild(findChild(sheet, "feedback-type-bug"), "segment-icon")
                compare(bug.color, Theme.colors.accent)
                sheet.host.finish(undefined)
                tryVerify(() => findChild(root.overlay, "feedback-sheet") === null)
            }
        }

        function test_feedbackSendsWordsAndShowsAFailureOnTheSheet() {
            ForwardingDoors.showFeedbackSheet(root)
            tryVerify(() => findChild(root.overlay, "feedback-sheet") !== null)
            const sheet = findChild(root.overlay, "feedback-sheet")
            const send = findChild(sheet, "feedback-send")
            verify(!send.enabled)
            mouseClick(findChild(sheet, "feedback-type-idea"))
            compare(sheet.form.type, "idea")
            mouseClick(findChild(sheet, "feedback-words"))
            keyClick(Qt.Key_Space)
            verify(!send.enabled)
            keyClick(Qt.Key_O)
            keyClick(Qt.Key_K)
            verify(send.enabled)
            ForwardingScene.failFeedback(true)
            mouseClick(send)
            tryCompare(Toasts, "key", "feedback-failure")
            verify(findChild(root.overlay, "feedback-sheet") !== null)
            Toasts.hideCurrent()
            ForwardingScene.failFeedback(false)
            mouseClick(send)
            tryVerify(() => findChild(root.overlay, "feedback-sheet") === null)
            compare(ForwardingScene.lastFeedbackWords(), " ok")
            tryCompare(Toasts, "key", "feedback-thanks")
        }
    }
}
