import QtQuick
import QtTest
import Kavru.Design
import Kavru.Thread
import KavruTest

// The thread's pieces as a person uses them: a reply's quote leads to the
// quoted message, a link opens only after the guard, a failed send retries
// on click, and an attachment downloads on click and shows its progress; a
// photo and its caption read as one bubble.
Item {
    id: root
    width: 720
    height: 600

    Component {
        id: dayComponent
        DayDivider {}
    }

    Component {
        id: bubbleComponent
        MessageBubble {
            maxWidth: 560
            wide: true
        }
    }

    // A bubble between pixels on a ground no bubble has.
    Component {
        id: groundComponent
        Rectangle {
            id: ground
            required property var row
            width: 400
            height: 420
            color: "#ff0000"
            property alias bubble: onGround
            MessageBubble {
                id: onGround
                row: ground.row
                y: 10.5
                x: 4.25
                maxWidth: 320
                wide: true
            }
        }
    }

    Component {
        id: blurComponent
        BlurHashView { width: 240; height: 180 }
    }

    Component {
        id: unavailableComponent
        NoLongerAvailable {}
    }

    Component {
        id: replyBarComponent
        ReplyBar { width: 480 }
    }

    SignalSpy { id: quoteSpy; signalName: "quoteClicked" }
    SignalSpy { id: retrySpy; signalName: "retry" }
    Component { id: cancelSpy; SignalSpy { signalName: "cancelled" } }

    function bubble(fields) {
        const b = tc.createTemporaryObject(bubbleComponent, root, { row: ThreadTestbed.row(fields) })
        tc.verify(b)
        return b
    }

    function find(name) {
        // Dialogs and menus open on the window's root item.
        return tc.findChild(root.parent || root, name)
    }

    TestCase {
        id: tc
        name: "ThreadViews"
        when: windowShown

        function init() {
            ThreadTestbed.reset()
            Theme.language = "en"
        }

        // The day label and the file opener run on the thread's services,
        // which they take from their engine: the day of the thread's clock
        // reads "Today" (and follows the language), and a received file that
        // runs nothing goes to the media's opener at once.
        function test_theDayAndTheOpenerRunOnTheThreadsServices() {
            const divider = createTemporaryObject(dayComponent, root, { day: new Date(ThreadTestbed.now()) })
            const label = findChild(divider, "day-divider-label")
            compare(label.text, "Today")
            Theme.language = "tr"
            compare(label.text, "Bugün")
            let handed = false
            ThreadSurfaces.openReceivedFile(root, "/media/notes.pdf", function(done) { handed = done })
            verify(handed)
            tryVerify(() => ThreadTestbed.media.opened.indexOf("/media/notes.pdf") >= 0)
        }

        // Fitting the stamp keeps what it laid out: one text asked at two
        // sizes and two widths gets its own answer each time.
        function test_stampFitFollowsTheFontAndTheWidth() {
            const text = "The train was late again, so I'll be there around quarter past."
            const small = Qt.font({ family: Design.textStyle("body", 0).family, pixelSize: 14 })
            const big = Qt.font({ family: Design.textStyle("body", 0).family, pixelSize: 28 })
            const wide = ThreadSupport.fitStamp(text, small, 560, false, false, 30, 14)
            const larger = ThreadSupport.fitStamp(text, big, 560, false, false, 30, 14)
            const narrow = ThreadSupport.fitStamp(text, small, 200, false, false, 30, 14)
            verify(wide.boxWidth < wide.available, "one line at 14 px")
            verify(larger.boxWidth > wide.boxWidth, "more room at 28 px")
            verify(narrow.boxWidth <= narrow.available && narrow.boxWidth < wide.boxWidth, "wrapped at 200")
            compare(ThreadSupport.fitStamp(text, small, 560, false, false, 30, 14).boxWidth, wide.boxWidth)
        }

        // A message's lines stand 19 px apart in the wide layout (14 px
        // type) and 20 px otherwise (15 px type), whatever the font's own
        // spacing; wrapped lines as much as broken ones.
        function test_bodyLinesStandOnTheirOwnHeight_data() {
            return [
                { tag: "wide, two lines", wide: true, size: 14, line: 19, content: "first line\nsecond line", lines: 2 },
                { tag: "compact, two lines", wide: false, size: 15, line: 20, content: "first line\nsecond line", lines: 2 },
                { tag: "compact, wrapped", wide: false, size: 15, line: 20, lines: 3,
                  content: "a message long enough to wrap onto more lines than one in a narrow bubble of the thread" },
            ]
        }
        function test_bodyLinesStandOnTheirOwnHeight(data) {
            const b = createTemporaryObject(bubbleComponent, root, { row: ThreadTestbed.row({ id: "l1", content: data.content }),
                                                                      wide: data.wide, maxWidth: 300 })
            let text = null
            tryVerify(() => (text = findChild(b, "message-text")) !== null)
            compare(text.font.pixelSize, data.size)
            tryCompare(text, "lineCount", data.lines)
            compare(text.contentHeight, data.lines * data.line)
        }

        // "Why?" under a photo that is no longer available explains where it
        // went: the words of a conversation or of a channel, then what stays
        // on this device; "Got it" closes it.
        function test_theWhyExplainerSaysWhereThePhotoWent_data() {
            return [
                { tag: "conversation en", inChannel: false, language: "en", title: "Where the photo went",
                  first: "Photos are held on the server only long enough to reach everyone in the conversation",
                  device: "Nothing was removed from this device.", button: "Got it" },
                { tag: "channel en", inChannel: true, language: "en", title: "Where the photo went",
                  first: "Photos are held on the server only long enough to reach everyone in this channel",
                  device: "Nothing was removed from this device.", button: "Got it" },
                { tag: "conversation tr", inChannel: false, language: "tr", title: "Fotoğraf nereye gitti",
                  first: "Fotoğraflar sunucuda yalnızca sohbetteki herkese", device: "Bu cihazdan hiçbir şey silinmedi.",
                  button: "Anladım" },
            ]
        }
        function test_theWhyExplainerSaysWhereThePhotoWent(data) {
            Theme.language = data.language
            ThreadSurfaces.showWhy(root, data.inChannel)
            let explainer = null
            tryVerify(() => (explainer = find("attachment-why-explainer")) !== null && explainer.visible)
            compare(find("confirm-dialog-title").text, data.title)
            const parts = find("confirm-dialog-body").text.split("\n\n")
            compare(parts.length, 2)
            verify(parts[0].startsWith(data.first), parts[0])
            verify(parts[1].startsWith(data.device), parts[1])
            const button = find("attachment-why-explainer-button")
            compare(button.text, data.button)
            waitForRendering(button)
            mouseClick(button)
            tryVerify(() => find("attachment-why-explainer") === null)
        }

        function test_replyQuoteLeadsToTheQuotedMessage() {
            const b = bubble({ id: "m2", content: "sure",
                               reply: { targetId: "m1", mine: true, text: "lunch\n  tomorrow?" } })
            quoteSpy.target = b
            quoteSpy.clear()
            const quote = findChild(b, "reply-quote")
            verify(quote)
            tryVerify(() => quote.width > 0 && quote.visible)
            compare(findChild(quote, "reply-quote-author").text, "You")
            compare(findChild(quote, "reply-quote-line").text, "lunch tomorrow?")
            mouseClick(quote, 4, quote.height / 2)
            compare(quoteSpy.count, 1)
            compare(quoteSpy.signalArguments[0][0], "m1")
        }

        function test_linkOpensOnlyAfterTheGuard() {
            const b = bubble({ content: "look www.example.com now" })
            const text = findChild(b, "message-text")
            verify(text)
            tryVerify(() => text.width > 0)
            const at = text.positionToRectangle(8)
            compare(text.links.count, 1)
            compare(text.linkUnder(at.x + 2, at.y + at.height / 2), 0)
            // Cancel first: nothing opens.
            mouseClick(text, at.x + 2, at.y + at.height / 2)
            tryVerify(() => find("link-guard-cancel") !== null)
            mouseClick(find("link-guard-cancel"))
            tryVerify(() => find("link-guard-cancel") === null)
            compare(ThreadTestbed.links.external.length, 0)
            // Then agree: the completed address goes to the browser.
            mouseClick(text, at.x + 2, at.y + at.height / 2)
            tryVerify(() => find("link-guard-open") !== null)
            mouseClick(find("link-guard-open"))
            tryCompare(ThreadTestbed.links, "external", ["https://www.example.com"])
        }

        // A point inside the characters at `index` of a message text.
        function pointAt(text, index) {
            const at = text.positionToRectangle(index)
            return { x: at.x + 2, y: at.y + at.height / 2 }
        }
        function messageText(content) {
            const b = bubble({ content: content })
            const text = findChild(b, "message-text")
            tryVerify(() => text.width > 0 && text.links.count > 0)
            return text
        }
        function openMenu(text, index) {
            const p = pointAt(text, index)
            mouseClick(text, p.x, p.y, Qt.RightButton)
            let copy = null
            tryVerify(() => (copy = find("link-menu-copy")) !== null && copy.visible)
            waitForRendering(copy)
        }

        // A secondary click on a link opens its menu: "Open link" asks as a
        // click does, "Copy link" copies the completed address and says so
        // (but only while the message is still shown).
        function test_theLinkMenuOpensAndCopies() {
            Toasts.clear()
            ThreadTestbed.copyNothing()
            const text = messageText("look www.example.com now")
            openMenu(text, 8)
            compare(find("link-menu-open").verb.label, "Open link")
            compare(find("link-menu-copy").verb.label, "Copy link")
            mouseClick(find("link-menu-copy"))
            tryCompare(Toasts, "text", "Link copied")
            compare(ThreadTestbed.clipboard(), "https://www.example.com")
            compare(ThreadTestbed.links.external, [], "copying opens nothing")

            openMenu(text, 8)
            mouseClick(find("link-menu-open"))
            let open = null
            tryVerify(() => (open = find("link-guard-open")) !== null && open.visible)
            mouseClick(open)
            tryCompare(ThreadTestbed.links, "external", ["https://www.example.com"])

            // The message goes while its menu is open: the link is copied,
            // and nothing is said.
            Toasts.clear()
            ThreadTestbed.copyNothing()
            openMenu(text, 8)
            text.visible = false
            mouseClick(find("link-menu-copy"))
            tryVerify(() => ThreadTestbed.clipboard() === "https://www.example.com")
            wait(0)
            compare(Toasts.showing, false)
        }

        function test_linkMenuTextsInTurkish() {
            Theme.language = "tr"
            const text = messageText("bak www.example.com")
            openMenu(text, 6)
            compare(find("link-menu-open").verb.label, "Bağlantıyı aç")
            compare(find("link-menu-copy").verb.label, "Bağlantıyı kopyala")
            keyClick(Qt.Key_Escape)
            tryVerify(() => find("link-menu-copy") === null)
        }

        // Server invites and bot links open in the application at once, for
        // no account; a group invite asks "Join this group?" first and joins
        // as the signed-in user only when confirmed.
        function test_appLinksOpenAtOnceOrAskToJoin_data() {
            return [
                { tag: "server invite", address: "kavru://invite/ABC-1234", asks: false },
                { tag: "bot", address: "kavru://bot/helper", asks: false },
                { tag: "group invite", address: "kavru://invite/0f8fad5b-d9cb-469f-a165-70867728950e", asks: true },
            ]
        }
        function test_appLinksOpenAtOnceOrAskToJoin(data) {
            const text = messageText("join " + data.address + " today")
            const p = pointAt(text, 8)
            mouseClick(text, p.x, p.y)
            if (!data.asks) {
                tryCompare(ThreadTestbed.links, "appLinks", [data.address])
                compare(ThreadTestbed.links.confirmations, [""])
                wait(0)
                compare(find("link-join-group"), null)
                return
            }
            let cancel = null
            tryVerify(() => (cancel = find("link-join-group-cancel")) !== null && cancel.visible)
            verify(findChild(root.parent, "link-join-group") !== null)
            waitForRendering(cancel)
            mouseClick(cancel)
            tryVerify(() => find("link-join-group") === null)
            compare(ThreadTestbed.links.appLinks, [], "cancelled: nothing opens")

            mouseClick(text, p.x, p.y)
            let join = null
            tryVerify(() => (join = find("link-join-group")) !== null && join.visible)
            waitForRendering(join)
            compare(join.text, "Join group")
            mouseClick(join)
            tryCompare(ThreadTestbed.links, "appLinks", [data.address])
            compare(ThreadTestbed.links.confirmations, ["me"])
        }

        // A join the service refuses says why, as a failure toast, while the
        // message is shown; once it is gone nothing is said.
        function test_aFailedJoinSaysWhy() {
            Toasts.clear()
            const address = "kavru://invite/0f8fad5b-d9cb-469f-a165-70867728950e"
            const text = messageText("join " + address)
            const p = pointAt(text, 8)
            mouseClick(text, p.x, p.y)
            let join = null
            tryVerify(() => (join = find("link-join-group")) !== null && join.visible)
            waitForRendering(join)
            mouseClick(join)
            tryCompare(ThreadTestbed.links, "appLinks", [address])
            ThreadTestbed.failLastJoin("This invite has expired.")
            tryCompare(Toasts, "text", "This invite has expired.")
            verify(Toasts.failure)

            Toasts.clear()
            text.visible = false
            ThreadTestbed.failLastJoin("Too late.")
            wait(0)
            compare(Toasts.showing, false)
        }

        // A row reused for another message (or an edit) gives the same text
        // view new words: its links follow without a binding loop.
        function test_newWordsRelinkWithoutABindingLoop() {
            failOnWarning(/Binding loop/)
            const b = bubble({ id: "r1", content: "nothing to open here" })
            tryVerify(() => findChild(b, "message-text") !== null)
            compare(findChild(b, "message-text").links.count, 0)
            b.row = ThreadTestbed.row({ id: "r2", content: "see www.example.com and www.example.org/a" })
            const text = findChild(b, "message-text")
            tryCompare(text.links, "count", 2)
            const at = text.positionToRectangle(text.text.indexOf("www.example.org") + 2)
            compare(text.linkUnder(at.x + 1, at.y + at.height / 2), 1)
            b.row = ThreadTestbed.row({ id: "r3", content: "plain again" })
            tryCompare(findChild(b, "message-text").links, "count", 0)
        }

        function test_failedSendReadsAndRetriesOnClick() {
            const b = bubble({ mine: true, status: 4, retryable: true, content: "hello" })
            retrySpy.target = b
            retrySpy.clear()
            const line = findChild(b, "message-failed")
            verify(line)
            compare(findChild(b, "message-stamp"), null, "a failed bubble has no stamp")
            mouseClick(b.children[0], 60, 10)
            tryCompare(retrySpy, "count", 1)

            const noted = bubble({ mine: true, status: 4, failureNote: "This account was deleted.", content: "x" })
            retrySpy.target = noted
            retrySpy.clear()
            const words = findChild(noted, "message-failed").words
            compare(words.lead, "Not sent · ")
            compare(words.tail, "This account was deleted.")
        }

        function test_deletedLineAndEditedStamp() {
            const gone = bubble({ deletedBy: "moderator", content: "secret" })
            verify(findChild(gone, "message-deleted"))
            compare(findChild(gone, "message-text"), null)
            const edited = bubble({ mine: true, content: "fixed", edited: true, status: 3 })
            const stamp = findChild(edited, "message-stamp")
            verify(stamp)
            verify(findChild(stamp, "message-time").text.endsWith(" (edited)"))
            compare(findChild(stamp, "delivery-icon").Accessible.name, "Delivered", "read receipts are off")
        }

        function test_attachmentDownloadsOnClickAndFollowsProgress() {
            const b = bubble({ id: "p1", attachment: { kind: "image", filename: "cat.jpg" } })
            const tile = findChild(b, "attachment-photo")
            verify(tile)
            tryVerify(() => tile.width > 0)
            verify(findChild(b, "attachment-download-puck").visible)
            compare(tile.Accessible.name, "Photo, cat.jpg, click to download")
            mouseClick(tile)
            tryCompare(ThreadTestbed.media, "downloadsStarted", 1)
            tryVerify(() => findChild(b, "attachment-downloading").visible)
            ThreadTestbed.progressLast(30, 100)
            mouseClick(tile)
            compare(ThreadTestbed.media.downloadsStarted, 1, "a click while downloading starts nothing")
            ThreadTestbed.failLastPlainly()
            tryVerify(() => findChild(b, "attachment-download-retry") !== null
                            && findChild(b, "attachment-download-retry").visible)
            compare(tile.Accessible.name, "Photo, cat.jpg, download failed, click to retry")
            mouseClick(tile)
            tryCompare(ThreadTestbed.media, "downloadsStarted", 2)
        }

        function test_failedAttachmentSendRetriesOnClick() {
            const b = bubble({ id: "p2", mine: true, status: 4, retryable: true,
                               attachment: { kind: "image", filename: "cat.jpg", storageKey: "" } })
            retrySpy.target = b
            retrySpy.clear()
            const tile = findChild(b, "attachment-photo")
            tryVerify(() => tile.width > 0)
            verify(findChild(b, "attachment-retry-upload").item !== null)
            mouseClick(tile)
            tryCompare(retrySpy, "count", 1)
            compare(ThreadTestbed.media.downloadsStarted, 0)
        }

        // The readable copy of a stored file is made before its verbs are
        // offered, without holding up the window meanwhile.
        function test_fileVerbsWaitForTheReadableCopy() {
            ThreadTestbed.storeFile("dm/00000000-0000-4000-8000-000000000002", "c1", "f2", "/media/y")
            ThreadTestbed.media.holdCopies(true)
            const b = bubble({ id: "f2", attachment: { kind: "file", filename: "report.pdf", size: 2048,
                                                       storageKey: "dm/00000000-0000-4000-8000-000000000002" } })
            const tile = findChild(b, "attachment-file-tile")
            tryVerify(() => tile && tile.width > 0)
            mouseClick(tile)
            wait(0)
            verify(find("attachment-open") === null, "no verbs before the copy is there")
            ThreadTestbed.media.releaseCopies()
            tryVerify(() => find("attachment-open") !== null)
            mouseClick(find("attachment-open"))
            tryCompare(ThreadTestbed.media, "opened", ["/open/report.pdf"])
            ThreadTestbed.media.holdCopies(false)
        }

        function test_receivedRunnableFileWarnsBeforeOpening() {
            ThreadTestbed.storeFile("dm/00000000-0000-4000-8000-000000000001", "c1", "f1", "/media/x")
            const b = bubble({ id: "f1", attachment: { kind: "file", filename: "setup.sh", size: 1023 } })
            const tile = findChild(b, "attachment-file-tile")
            tryVerify(() => tile && tile.width > 0)
            compare(findChild(tile, "attachment-file-detail").text, "1023 B · SH")
            mouseClick(tile)
            tryVerify(() => find("attachment-open") !== null)
            mouseClick(find("attachment-open"))
            tryVerify(() => find("attachment-open-anyway") !== null)
            mouseClick(find("attachment-open-cancel"))
            tryVerify(() => find("attachment-open-cancel") === null)
            compare(ThreadTestbed.media.opened.length, 0)
            mouseClick(tile)
            tryVerify(() => find("attachment-open") !== null)
            mouseClick(find("attachment-open"))
            tryVerify(() => find("attachment-open-anyway") !== null)
            mouseClick(find("attachment-open-anyway"))
            tryCompare(ThreadTestbed.media, "opened", ["/open/setup.sh"])
        }
    
        // A selected part of a message stands out from the bubble's ground,
        // own or not, light or dark.
        function test_aSelectionStandsOutOnEitherBubble_data() {
            return [
                { tag: "light, peer's", mode: 1, mine: false },
                { tag: "light, own", mode: 1, mine: true },
                { tag: "dark, peer's", mode: 2, mine: false },
                { tag: "dark, own", mode: 2, mine: true },
            ]
        }
        function test_aSelectionStandsOutOnEitherBubble(data) {
            const motion = Theme.reducedMotion
            Theme.reducedMotion = true
            Theme.mode = data.mode
            try {
                const b = bubble({ id: "m1", mine: data.mine, content: "lunch tomorrow" })
                const text = findChild(b, "message-text")
                tryVerify(() => !Theme.blending)
                wait(0)  // the text has shown its (empty) part of a thread selection
                text.select(0, 5)
                compare(text.selectedText, "lunch")
                waitForRendering(b)
                const image = grabImage(b)
                const inside = text.mapToItem(b, text.positionToRectangle(2).x, text.positionToRectangle(2).y + 1)
                const selected = image.pixel(Math.round(inside.x), Math.round(inside.y))
                const beside = text.mapToItem(b, -4, 0)
                const ground = image.pixel(Math.round(beside.x), Math.round(beside.y) + 4)
                const linear = (v) => Math.pow(v, 2.2)
                const luminance = (c) => 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
                const lighter = Math.max(luminance(selected), luminance(ground))
                const darker = Math.min(luminance(selected), luminance(ground))
                verify((lighter + 0.05) / (darker + 0.05) >= 2,
                       "selection " + selected + " on the ground " + ground)
            } finally {
                Theme.mode = 0
                Theme.reducedMotion = motion
            }
        }

        // Nowhere between a photo and its caption does the page show
        // through: not where the two meet between pixels, nor beside the
        // photo's rounded lower corners.
        function test_aPhotoAndItsCaptionMeetWithoutASeam_data() {
            return [
                { tag: "peer's", mine: false },
                { tag: "own", mine: true },
            ]
        }
        function test_aPhotoAndItsCaptionMeetWithoutASeam(data) {
            const row = ThreadTestbed.row({ id: "p1", mine: data.mine, content: "Sunset",
                                            attachment: { kind: "image", filename: "cat.jpg" } })
            const holder = createTemporaryObject(groundComponent, root, { row: row })
            const tile = findChild(holder.bubble, "attachment-photo")
            tryVerify(() => tile.width > 0)
            verify(findChild(holder.bubble, "attachment-text-strip").visible)
            waitForRendering(holder)
            const left = tile.mapToItem(holder, 0, 0)
            const seam = tile.mapToItem(holder, 0, tile.height).y
            const image = grabImage(holder)
            const from = Math.ceil(left.x) + 1
            const to = Math.floor(left.x + tile.width) - 2
            for (let y = Math.floor(seam) - 18; y <= Math.ceil(seam) + 1; ++y) {
                for (let x = from; x <= to; ++x) {
                    const c = image.pixel(x, y)
                    verify(c.r - c.g < 0.1, "the ground shows at " + x + "," + y + ": " + c)
                }
            }
        }

        function test_blurHashDecodesOnlyWhenItsTextChanges() {
            const view = createTemporaryObject(blurComponent, root, { hash: ThreadTestbed.sampleBlurHash() })
            verify(view.decoded)
            const decodes = view.decodeCount
            view.backdrop = "#101010"
            compare(view.decodeCount, decodes, "a new backdrop decodes nothing")
            view.hash = ThreadTestbed.sampleBlurHash()
            compare(view.decodeCount, decodes, "the same text decodes nothing")
            view.hash = "not a blurhash"
            verify(!view.decoded)
            view.hash = ""
            verify(!view.decoded)
        }
    
        // The colour at the middle of the left edge of a tile (clear of the
        // centred puck and of the rounded corners).
        function tileColourAt(holder, tile) {
            waitForRendering(holder)
            const p = tile.mapToItem(holder, 12, tile.height / 2)
            return grabImage(holder).pixel(Math.round(p.x), Math.round(p.y))
        }

        function sameColour(a, b) {
            return Math.abs(a.r - b.r) < 0.02 && Math.abs(a.g - b.g) < 0.02 && Math.abs(a.b - b.b) < 0.02
        }

        // A blurhash that does not decode fills the placeholder: a video
        // with near-black, a photo with the theme's colour (not whatever lies
        // under the tile).
        function test_anUndecodableBlurHashFillsTheTile_data() {
            return [
                { tag: "peer's video", mine: false, kind: "video", filename: "clip.mp4", colour: () => Qt.color("#101010") },
                { tag: "own video", mine: true, kind: "video", filename: "clip.mp4", colour: () => Qt.color("#101010") },
                { tag: "peer's photo", mine: false, kind: "image", filename: "cat.jpg", colour: () => Theme.colors.surfaceRaised },
                { tag: "own photo", mine: true, kind: "image", filename: "cat.jpg", colour: () => Theme.colors.surfaceRaised },
            ]
        }
        function test_anUndecodableBlurHashFillsTheTile(data) {
            const wrong = []
            Theme.reducedMotion = true  // the palette swaps at once
            for (const dark of [false, true]) {
                Theme.mode = dark ? 2 : 1
                tryVerify(() => Theme.dark === dark && !Theme.blending)
                const row = ThreadTestbed.row({ id: "b1", mine: data.mine, attachment: { kind: data.kind,
                                                filename: data.filename, blurhash: "not a blurhash" } })
                const holder = createTemporaryObject(groundComponent, root, { row: row })
                const tile = findChild(holder.bubble, "attachment-photo")
                tryVerify(() => tile && tile.width > 0)
                const blur = findChild(holder.bubble, "attachment-blurhash")
                verify(blur.visible)
                verify(!blur.decoded)
                const seen = tileColourAt(holder, tile)
                if (!sameColour(seen, data.colour()))
                    wrong.push((dark ? "dark: " : "light: ") + seen + " is not " + data.colour())
                holder.destroy()
            }
            Theme.mode = 1
            tryVerify(() => !Theme.blending)
            Theme.reducedMotion = false
            verify(wrong.length === 0, wrong.join("; "))
        }

        function test_noLongerAvailableOffersWhyOnlyWhenAsked() {
            const plain = createTemporaryObject(unavailableComponent, root)
            waitForRendering(plain)
            compare(findChild(plain, "attachment-why").visible, false)
            const asking = createTemporaryObject(unavailableComponent, root, { offersWhy: true })
            const whySpy = createTemporaryObject(cancelSpy, root, { target: asking, signalName: "why" })
            waitForRendering(asking)
            const why = findChild(asking, "attachment-why")
            verify(why.visible)
            compare(why.text, "Why?")
            mouseClick(why)
            compare(whySpy.count, 1)
        }

        function test_anAttachmentTheServiceNoLongerHoldsExplainsWhy() {
            const b = bubble({ id: "u1", attachment: { kind: "image", filename: "cat.jpg" } })
            const tile = findChild(b, "attachment-photo")
            tryVerify(() => tile.width > 0)
            compare(findChild(b, "attachment-unavailable").visible, false)
            mouseClick(tile)
            tryCompare(ThreadTestbed.media, "downloadsStarted", 1)
            ThreadTestbed.media.failLastUnavailable()
            tryVerify(() => findChild(b, "attachment-unavailable").visible)
            const why = findChild(findChild(b, "attachment-unavailable"), "attachment-why")
            verify(why.visible)
            mouseClick(why)
            tryVerify(() => find("attachment-why-explainer") !== null)
            mouseClick(find("attachment-why-explainer-button"))
            tryVerify(() => find("attachment-why-explainer") === null)
        }

        // The visible text item inside `item` that reads `words`.
        function textReading(item, words) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.visible && child.text === words)
                    return child
                const inner = textReading(child, words)
                if (inner)
                    return inner
            }
            return null
        }

        // A stored picture that does not decode shows the unreadable tile in
        // place of the placeholder, in either language.
        function test_aPictureThatCannotBeShownSaysSo() {
            ThreadTestbed.storeFile("dm/00000000-0000-4000-8000-000000000001", "c1", "x1", ThreadTestbed.brokenPicture())
            for (const c of [{ language: "en", line: "This file could not be displayed" },
                             { language: "tr", line: "Bu dosya görüntülenemedi" }]) {
                Theme.language = c.language
                const b = bubble({ id: "x1", attachment: { kind: "image", filename: "cat.jpg" } })
                const tile = findChild(b, "attachment-unreadable")
                tryVerify(() => tile.visible, 3000, c.language)
                compare(findChild(b, "attachment-blurhash").visible, false)
                const line = textReading(tile, c.line)
                verify(line, "no line reads " + c.line)
                verify(line.font.italic)
                verify(sameColour(line.color, Theme.colors.danger))
                b.destroy()
            }
        }

        function test_onlyTheLinkUnderThePointerIsUnderlined() {
            const b = bubble({ content: "https://a.example and https://b.example" })
            const text = findChild(b, "message-text")
            tryVerify(() => text.width > 0)
            const first = text.positionToRectangle(3)
            const second = text.positionToRectangle(26)
            mouseMove(text, first.x + 2, first.y + first.height / 2)
            tryCompare(text.links, "hovered", 0)
            mouseMove(text, second.x + 2, second.y + second.height / 2)
            tryCompare(text.links, "hovered", 1)
            const gap = text.positionToRectangle(18)
            mouseMove(text, gap.x + 2, gap.y + gap.height / 2)
            tryCompare(text.links, "hovered", -1)
        }

        // A channel message's mentions render as chips in place of their
        // tokens: a handle names itself on hover, a member opens on click,
        // and the text around them (links included) behaves as before.
        function test_mentionChipsNameTheirHandleAndOpenTheMember() {
            const opened = []
            const b = bubble({ content: "hi <@u1> and <@u2>, see https://a.example <@&r1> @everyone <@u9>",
                               mentions: { names: { u1: "Ayşe", u2: "Bora" }, handles: { u1: "ayse" },
                                           roles: [{ id: "r1", name: "mods", colour: 0x3366ff }] } })
            b.openMember = (userId, at) => opened.push({ userId: userId, at: at })
            const text = findChild(b, "message-text")
            tryVerify(() => text.width > 0)
            compare(text.text, "hi @Ayşe and @Bora, see https://a.example @mods @everyone @unknown")
            const tip = findChild(text, "mention-handle-tip")
            verify(tip)

            function middleOf(position) {
                const r = text.positionToRectangle(position)
                const next = text.positionToRectangle(position + 1)
                return { x: (r.x + next.x) / 2, y: r.y + r.height / 2 }
            }
            // The last letter of "@Ayşe", right of its middle: still the chip.
            const ayse = text.positionToRectangle(7)
            const ayseEnd = text.positionToRectangle(8)
            mouseMove(text, ayseEnd.x - 1, ayse.y + ayse.height / 2)
            tryVerify(() => tip.visible)
            compare(tip.text, "@ayse")
            // The label is as large as its words (it once had no size at all).
            tryVerify(() => tip.width > tip.contentItem.implicitWidth && tip.height > tip.contentItem.implicitHeight)
            const bora = middleOf(14)
            mouseMove(text, bora.x, bora.y)
            tryVerify(() => !tip.visible)

            mouseClick(text, ayseEnd.x - 1, ayse.y + ayse.height / 2)
            mouseClick(text, bora.x, bora.y)
            compare(opened.length, 2)
            compare(opened[0].userId, "u1")
            compare(opened[1].userId, "u2")
            const inWindow = text.mapToItem(null, bora.x, bora.y)
            fuzzyCompare(opened[1].at.x, inWindow.x, 1)
            fuzzyCompare(opened[1].at.y, inWindow.y, 1)

            // A role, "@everyone", an unknown target and plain text open nothing.
            for (const at of [43, 50, 61, 1]) {
                const p = middleOf(at)
                mouseClick(text, p.x, p.y)
            }
            compare(opened.length, 2)
            // The link between the mentions is still a link.
            const link = middleOf(26)
            mouseMove(text, link.x, link.y)
            tryCompare(text.links, "hovered", 0)
        }

        function test_withoutTooltipsOrACardTheChipsOnlyShowAndChatsKeepTheirText() {
            const b = createTemporaryObject(bubbleComponent, root, {
                wide: false,
                row: ThreadTestbed.row({ content: "ask <@u1>", mentions: { names: { u1: "Ayşe" }, handles: { u1: "ayse" } } }) })
            const text = findChild(b, "message-text")
            tryVerify(() => text.width > 0)
            compare(text.text, "ask @Ayşe")
            const chip = text.positionToRectangle(6)
            mouseMove(text, chip.x + 2, chip.y + chip.height / 2)
            wait(700)
            verify(!findChild(text, "mention-handle-tip").visible)

            // A chat row has no mentions: its text shows exactly as written.
            const chat = bubble({ content: "ask <@u1> @everyone" })
            const plain = findChild(chat, "message-text")
            tryVerify(() => plain.width > 0)
            compare(plain.text, "ask <@u1> @everyone")
            compare(plain.links.mentionCount, 0)
        }

        function test_replyBarNamesTheAuthorAndCancels() {
            const mine = createTemporaryObject(replyBarComponent, root, { quote: { authorUserId: "me", mine: true, text: "hi" } })
            compare(findChild(mine, "reply-bar-author").text, "Replying to You")
            Theme.language = "tr"
            compare(findChild(mine, "reply-bar-author").text, "Yanıt: Sen")
            Theme.language = "en"
            const photo = createTemporaryObject(replyBarComponent, root, {
                quote: { authorUserId: "u1", authorLabel: "Ayşe", kind: "image", text: "two\n   words" } })
            compare(findChild(photo, "reply-bar-line").text, "Photo · two words")
            const spy = createTemporaryObject(cancelSpy, root, { target: photo })
            mouseClick(findChild(photo, "composer-bar-close"))
            compare(spy.count, 1)
        }
    }
}
