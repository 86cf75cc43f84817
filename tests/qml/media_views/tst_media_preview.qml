import QtQuick
import QtTest
import Kavru.Theme
import Kavru.MediaViews

// The preview before sending as a person uses it: captions per item with
// the filmstrip, Enter and Shift+Enter, files over their cap, the close
// button, the community notice, both languages.
Item {
    id: root
    width: 900
    height: 640

    Component {
        id: pageComponent
        MediaPreviewPage { anchors.fill: parent }
    }

    TestCase {
        name: "MediaPreviewPage"
        when: windowShown

        function open(names, sizes, caption, community) {
            const facade = MediaViewsFixture.preview(names, sizes, caption, community)
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            waitForRendering(page)
            return page
        }
        function caption(page) { return findChild(page, "media-preview-caption") }
        function cleanup() { Theme.language = "en" }

        function test_onePhotoTypedCaptionAndEnterSends() {
            const page = open(["photo.png"], [0], "", false)
            verify(!findChild(page, "media-preview-filmstrip").visible)
            verify(findChild(page, "media-preview-image").visible)
            verify(!findChild(page, "media-preview-file").visible)
            verify(!findChild(page, "media-preview-community-notice").visible)
            tryVerify(() => caption(page).activeFocus)
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            compare(MediaViewsFixture.outcome(page.facade), "pending")
            keyClick(Qt.Key_Return)
            tryCompare(page.facade, "finished", true)
            tryVerify(() => MediaViewsFixture.outcome(page.facade) === "photo.png:hi")
        }

        // A picked picture is drawn from its file and sent as that file.
        function test_aPickedPictureIsShownFromDiskAndSentAsItsFile() {
            const path = MediaViewsFixture.writePicture("picked.png", 900, 600, false)
            const page = createTemporaryObject(pageComponent, root, { facade: MediaViewsFixture.previewOfFiles([path]) })
            waitForRendering(page)
            const image = findChild(page, "media-preview-image")
            tryVerify(() => image.decodedSize.width > 0)
            verify(!image.failed)
            verify(image.decodedSize.width <= 900)
            tryVerify(() => caption(page).activeFocus)
            keyClick(Qt.Key_Return)
            tryVerify(() => MediaViewsFixture.outcome(page.facade) === "picked.png:@" + path)
        }

        function test_eachItemKeepsItsCaptionAndShiftEnterAddsALine() {
            const page = open(["a.png", "b.png", "c.pdf"], [0, 0, 0], "from composer", false)
            const strip = findChild(page, "media-preview-filmstrip")
            verify(strip.visible)
            tryVerify(() => findChild(page, "media-preview-thumb-2") !== null)
            const first = findChild(page, "media-preview-thumb-0")
            const second = findChild(page, "media-preview-thumb-1")
            compare(first.border.width, 2)
            compare(second.border.width, 1)
            compare(first.Accessible.name, "1 of 3, a.png")
            compare(caption(page).text, "from composer")

            mouseClick(second)
            compare(page.facade.title, "b.png")
            compare(caption(page).text, "")
            compare(second.border.width, 2)
            tryVerify(() => caption(page).activeFocus)
            keyClick(Qt.Key_O)
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            keyClick(Qt.Key_K)
            compare(caption(page).text, "o\nk")
            compare(MediaViewsFixture.outcome(page.facade), "pending")

            mouseClick(findChild(page, "media-preview-thumb-2"))
            verify(findChild(page, "media-preview-file").visible)
            compare(findChild(page, "media-preview-file-size").text, "2.3 KB")
            mouseClick(first)
            compare(caption(page).text, "from composer")

            mouseClick(findChild(page, "media-preview-send"))
            tryVerify(() => MediaViewsFixture.outcome(page.facade) === "a.png:from composer|b.png:o\nk|c.pdf:")
        }

        function test_overCapItemsAreMarkedAndLeftOut() {
            const page = open(["big.png", "b.png", "clip.mp4"], [26214401, 0, 104857600], "", false)
            const line = findChild(page, "media-preview-overcap-line")
            verify(findChild(page, "media-preview-overcap").visible)
            compare(line.text, "big.png is larger than the 25.0 MB limit.")
            verify(!caption(page).visible)
            verify(findChild(page, "media-preview-caption-disabled") !== null)
            // With the first item over its cap the page holds the focus, so Enter still sends.
            tryVerify(() => page.activeFocus)
            Theme.language = "tr"
            compare(line.text, "big.png, 25.0 MB sınırından büyük.")
            compare(findChild(page, "media-preview-thumb-0").Accessible.name, "1/3, big.png")
            keyClick(Qt.Key_Return)
            tryVerify(() => MediaViewsFixture.outcome(page.facade) === "b.png:|clip.mp4:")
        }

        function test_everyFileOverItsCapCannotBeSent() {
            const page = open(["big.png"], [26214401], "", false)
            const send = findChild(page, "media-preview-send")
            verify(!send.enabled)
            keyClick(Qt.Key_Return)
            mouseClick(send)
            wait(0)
            compare(MediaViewsFixture.outcome(page.facade), "pending")
            mouseClick(findChild(page, "media-preview-back"))
            tryVerify(() => MediaViewsFixture.outcome(page.facade) === "none")
        }

        function test_videoAndFileCardsAndTheCommunityNotice() {
            const page = open(["clip.mp4"], [0], "", true)
            verify(findChild(page, "media-preview-file").visible)
            verify(!findChild(page, "media-preview-image").visible)
            const notice = findChild(page, "media-preview-community-notice")
            verify(notice.visible)
            compare(notice.children[0].children[1].text, "Photos sent here are encrypted.")
        }

        function test_escapeAndTheCloseButtonHandBackNothing() {
            const page = open(["a.png"], [0], "draft", false)
            tryVerify(() => caption(page).activeFocus)
            keyClick(Qt.Key_Escape)
            tryVerify(() => MediaViewsFixture.outcome(page.facade) === "none")
        }
    }
}
