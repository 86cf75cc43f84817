import QtQuick
import QtTest
import Kavru.Design
import Kavru.Channel

// Pictures in a text channel as a person uses them: the attach button and
// its gates, the preview with the composer's words as the caption, the
// uploading tile and its cancel, and a picture downloaded only when the
// user asks for it.
Item {
    id: root
    width: 900
    height: 700

    Component { id: viewComponent; ChannelView { anchors.fill: parent } }

    TestCase {
        name: "ChannelPictures"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { ChannelScreens.close() }

        function openView(setup) {
            const facade = ChannelScreens.open(setup)
            return createTemporaryObject(viewComponent, root, { facade: facade })
        }
        function field(view) { return findChild(view, "composer-field") }
        function shown(item, name) {
            let found = null
            tryVerify(() => (found = findChild(item, name)) !== null && found.visible)
            return found
        }
        function type(view, text) {
            field(view).forceActiveFocus()
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }
        function newestRow(view) {
            const list = findChild(view, "channel-list")
            tryVerify(() => list.itemAtIndex(0) !== null)
            return list.itemAtIndex(0)
        }
        // Types `caption`, attaches the library's picture and lets the
        // preview send it.
        function sendPicture(view, caption) {
            ChannelScreens.offerPicture("cat.png")
            type(view, caption)
            mouseClick(shown(view, "channel-attach-button"))
            tryVerify(() => ChannelScreens.previewCaption() === caption, 5000, "the preview drafts the composer's words")
        }

        function test_theAttachButtonFollowsTheRights_data() {
            return [
                { tag: "send and attach", setup: { mayAttach: true }, offered: true },
                { tag: "send only", setup: {}, offered: false },
                { tag: "attach only", setup: { mayAttach: true, mayNotSend: true }, offered: false },
            ]
        }
        function test_theAttachButtonFollowsTheRights(data) {
            const view = openView(data.setup)
            wait(0)
            const button = findChild(view, "channel-attach-button")
            compare(button !== null && button.visible, data.offered)
            if (data.offered)
                verify(findChild(view, "channel-attach-lock").visible)
        }

        function test_aPictureGoesThroughThePreviewThenUploads() {
            const view = openView({ mayAttach: true })
            shown(view, "channel-composer")
            sendPicture(view, "look")
            compare(field(view).text, "")
            ChannelScreens.answerPreview(true, "look at this")

            tryVerify(() => findChild(newestRow(view), "channel-text").text === "look at this")
            const row = newestRow(view)
            shown(row, "channel-photo-uploading")
            verify(findChild(row, "channel-photo-cancel-upload").visible)
            shown(row, "channel-blurhash")
            compare(ChannelScreens.lastSent(), "")

            ChannelScreens.finishUpload()
            tryVerify(() => ChannelScreens.lastSent() === "channel_send:look at this:picture:key-up1")
            tryVerify(() => !findChild(newestRow(view), "channel-photo-uploading").visible)
        }

        function test_aLeftPreviewGivesTheWordsBack() {
            const view = openView({ mayAttach: true })
            shown(view, "channel-composer")
            sendPicture(view, "draft")
            ChannelScreens.answerPreview(false, "")
            tryCompare(field(view), "text", "draft")
            compare(ChannelScreens.lastSent(), "")
        }

        function test_cancellingAnUploadTakesItsRowAway() {
            const view = openView({ mayAttach: true })
            shown(view, "channel-composer")
            sendPicture(view, "gone soon")
            ChannelScreens.answerPreview(true, "gone soon")
            tryVerify(() => findChild(newestRow(view), "channel-text").text === "gone soon")
            mouseClick(shown(newestRow(view), "channel-photo-cancel-upload"))
            tryVerify(() => JSON.stringify(ChannelScreens.cancelledUploads()) === '["up1"]')
            tryVerify(() => findChild(newestRow(view), "channel-text").text !== "gone soon")
            ChannelScreens.finishUpload()
            wait(0)
            compare(ChannelScreens.lastSent(), "")
        }

        function test_aPictureDownloadsOnlyAtTheUsersTap_data() {
            return [{ tag: "stored", gone: false }, { tag: "gone", gone: true }]
        }
        function test_aPictureDownloadsOnlyAtTheUsersTap(data) {
            const view = openView({ pictures: true })
            const row = newestRow(view)
            const badge = shown(row, "channel-photo-download")
            compare(JSON.stringify(ChannelScreens.downloadsAsked()), '[]', "nothing downloads by itself")
            const tile = findChild(row, "channel-picture")
            compare(tile.width, 240)
            compare(tile.height, 180)

            mouseClick(tile)
            tryVerify(() => JSON.stringify(ChannelScreens.downloadsAsked()) === '["4"]')
            shown(newestRow(view), "channel-photo-downloading")
            mouseClick(tile)
            compare(JSON.stringify(ChannelScreens.downloadsAsked()), '["4"]', "a second tap while downloading does nothing")
            ChannelScreens.endDownload(data.gone)
            if (data.gone) {
                shown(newestRow(view), "channel-photo-unavailable")
            } else {
                tryCompare(findChild(newestRow(view), "channel-photo"), "path", "/pictures/4.png")
            }
            verify(!findChild(newestRow(view), "channel-photo-downloading").visible)
        }
    }
}
