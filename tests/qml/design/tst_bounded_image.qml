import QtQuick
import QtTest
import Kavru.Design
import KavruTest

// Stored pictures drawn no larger than their box: fitted or covering, the
// given box instead of the item's own, the orientation applied, refusals
// and missing files failing, and a file that appears later read again.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: imageComponent
        BoundedImage { width: 300; height: 200 }
    }

    TestCase {
        name: "BoundedImage"
        when: windowShown

        function show(props) {
            const image = createTemporaryObject(imageComponent, root, props)
            verify(image)
            return image
        }

        function test_decodedForItsBox_data() {
            return [
                { tag: "fitted inside", name: "a.png", w: 800, h: 600, turned: false, cover: false, box: null, size: [266, 200] },
                { tag: "covering", name: "b.png", w: 800, h: 600, turned: false, cover: true, box: null, size: [300, 225] },
                { tag: "smaller than the box", name: "c.png", w: 120, h: 60, turned: false, cover: false, box: null, size: [120, 60] },
                { tag: "the given box", name: "d.png", w: 800, h: 600, turned: false, cover: false, box: Qt.size(100, 100), size: [100, 75] },
                { tag: "turned as shown", name: "e.jpg", w: 200, h: 100, turned: true, cover: false, box: null, size: [100, 200] },
            ]
        }
        function test_decodedForItsBox(data) {
            const props = { path: TestPictures.picture(data.name, data.w, data.h, data.turned), cover: data.cover }
            if (data.box) props.box = data.box
            const image = show(props)
            tryCompare(image, "ready", true)
            verify(!image.failed)
            compare(image.decodedSize.width, data.size[0] * Screen.devicePixelRatio)
            compare(image.decodedSize.height, data.size[1] * Screen.devicePixelRatio)
        }

        function test_refusedAndMissingFilesFail_data() {
            return [
                { tag: "400 megapixels in the header", path: () => TestPictures.hugeHeader("huge.bmp", 20000, 20000) },
                { tag: "no picture", path: () => TestPictures.text("notes.png") },
                { tag: "missing", path: () => TestPictures.pathOf("gone.png") },
            ]
        }
        function test_refusedAndMissingFilesFail(data) {
            const image = show({ path: data.path() })
            tryCompare(image, "failed", true)
            verify(!image.ready)
        }

        function test_aFileThatAppearsLaterIsReadAgain() {
            const path = TestPictures.pathOf("later.png")
            const image = show({ path: path })
            tryCompare(image, "failed", true)
            TestPictures.picture("later.png", 60, 40, false)
            image.path = ""
            compare(image.failed, false)
            image.path = path
            tryCompare(image, "ready", true)
            compare(image.decodedSize.width, 60)
            // A second view of the same file at the same size is drawn at once.
            const again = show({ path: path })
            compare(again.ready, true)
        }
    }
}
