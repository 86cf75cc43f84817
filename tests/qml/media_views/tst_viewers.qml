import QtQuick
import QtTest
import Kavru.Theme
import Kavru.MediaViews

// The photo and video viewers as a person uses them: the three file
// actions, zoom limits, a touch drag that dismisses and a mouse drag that
// does not, Escape, an undecodable photo and an unplayable video.
Item {
    id: root
    width: 900
    height: 640

    Component {
        id: photoComponent
        PhotoViewerPage { anchors.fill: parent }
    }
    Component {
        id: videoComponent
        VideoViewerPage { anchors.fill: parent }
    }

    TestCase {
        name: "MediaViewers"
        when: windowShown

        function init() { MediaViewsFixture.reset() }
        function cleanup() { Theme.language = "en" }

        function openPhoto(broken, ratio) {
            const path = MediaViewsFixture.writePicture(broken ? "broken.png" : "photo.png", 800, 600, broken)
            const facade = MediaViewsFixture.photoViewer(path, "Holiday photo.png", ratio)
            const page = createTemporaryObject(photoComponent, root, { facade: facade })
            tryCompare(page, "opacity", 1)
            return page
        }

        function test_photoShowsWithItsActions() {
            const page = openPhoto(false, 800 / 600)
            compare(page.objectName, "photo-viewer")
            const image = findChild(page, "photo-viewer-image")
            tryCompare(image, "ready", true)
            verify(image.decodedSize.width <= Math.ceil(root.width * Screen.devicePixelRatio))
            verify(image.decodedSize.height <= Math.ceil(root.height * Screen.devicePixelRatio))
            compare(findChild(page, "media-viewer-title").text, "Holiday photo.png")
            mouseClick(findChild(page, "media-viewer-save-as"))
            mouseClick(findChild(page, "media-viewer-show-in-folder"))
            mouseClick(findChild(page, "media-viewer-open"))
            tryVerify(() => MediaViewsFixture.actions.split("; ").length === 3)
            const path = page.facade.path
            compare(MediaViewsFixture.actions, "save " + path + " as Holiday photo.png; folder " + path + "; open " + path)
            compare(MediaViewsFixture.closed, 0)
        }

        function test_wheelZoomStopsAtEightTimesAndAtTheFit() {
            const page = openPhoto(false, 0)
            const area = findChild(page, "photo-viewer-area")
            for (let i = 0; i < 20; ++i) mouseWheel(area, area.width / 2, area.height / 2, 0, 120)
            compare(page.zoom, 8)
            for (let i = 0; i < 40; ++i) mouseWheel(area, area.width / 2, area.height / 2, 0, -120)
            compare(page.zoom, 1)
        }

        function test_aTouchDragDownDismissesAMouseDragDoesNot() {
            const page = openPhoto(false, 0)
            const area = findChild(page, "photo-viewer-area")
            mouseDrag(area, area.width / 2, 100, 0, 300, Qt.LeftButton, Qt.NoModifier, 20)
            wait(300)
            compare(MediaViewsFixture.closed, 0)

            const touch = touchEvent(area)
            touch.press(0, area, area.width / 2, 100).commit()
            for (let y = 110; y <= 300; y += 10) touch.move(0, area, area.width / 2, y).commit()
            touch.release(0, area, area.width / 2, 300).commit()
            tryCompare(MediaViewsFixture, "closed", 1)
        }

        function test_aZoomedPhotoPansInsteadOfDismissing() {
            const page = openPhoto(false, 0)
            const area = findChild(page, "photo-viewer-area")
            for (let i = 0; i < 4; ++i) mouseWheel(area, area.width / 2, area.height / 2, 0, 120)
            verify(page.zoom > 1)
            const touch = touchEvent(area)
            touch.press(0, area, area.width / 2, 100).commit()
            for (let y = 110; y <= 400; y += 10) touch.move(0, area, area.width / 2, y).commit()
            touch.release(0, area, area.width / 2, 400).commit()
            wait(400)
            compare(MediaViewsFixture.closed, 0)
        }

        function test_escapeClosesEitherViewer() {
            const photo = openPhoto(false, 0)
            photo.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            tryCompare(MediaViewsFixture, "closed", 1)
            const path = MediaViewsFixture.writePicture("notes.txt", 0, 0, true)
            const video = createTemporaryObject(videoComponent, root,
                                                { facade: MediaViewsFixture.videoViewer(path, "notes.txt") })
            video.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            tryCompare(MediaViewsFixture, "closed", 2)
        }

        function test_anUndecodablePhotoKeepsItsActions() {
            const page = openPhoto(true, 0)
            tryVerify(() => findChild(page, "photo-viewer-unreadable").visible)
            mouseClick(findChild(page, "media-viewer-save-as"))
            tryVerify(() => MediaViewsFixture.actions.indexOf("save ") === 0)
        }

        function test_aLocalVideoIsDrawnOnTheSurface_data() {
            return [{ tag: "playing", first: false }, { tag: "paused on its first picture", first: true }]
        }
        function test_aLocalVideoIsDrawnOnTheSurface(data) {
            const path = MediaViewsFixture.writeVideo("clip.mkv")
            const facade = data.first ? MediaViewsFixture.videoViewerOnFirstFrame(path, "clip.mkv")
                                      : MediaViewsFixture.videoViewer(path, "clip.mkv")
            const page = createTemporaryObject(videoComponent, root, { facade: facade })
            const surface = findChild(page, "video-viewer-surface")
            tryVerify(() => surface.visible && surface.hasFrame, 10000)
            verify(!findChild(page, "video-viewer-unplayable").visible)
            waitForRendering(surface)
            const image = grabImage(surface)
            let coloured = 0
            for (let y = 0; y < image.height; y += 8)
                for (let x = 0; x < image.width; x += 8)
                    if (Qt.colorEqual(image.pixel(x, y), "black") === false) coloured += 1
            verify(coloured > 10, "coloured samples: " + coloured)
        }

        function test_aVideoThatCannotPlayShowsTheLine() {
            for (const address of ["https://example.com/clip.mp4", MediaViewsFixture.writePicture("notes.txt", 0, 0, true)]) {
                const page = createTemporaryObject(videoComponent, root,
                                                   { facade: MediaViewsFixture.videoViewer(address, "clip.mp4") })
                const line = findChild(page, "video-viewer-unplayable")
                tryVerify(() => line.visible, 10000)
                compare(line.text, "This video can't be played on this device.")
                verify(!findChild(page, "video-viewer-surface").visible)
                verify(findChild(page, "media-viewer-open").visible)
                Theme.language = "tr"
                compare(line.text, "Bu video bu cihazda oynatılamıyor.")
                Theme.language = "en"
            }
        }
    }
}
