import QtQuick
import QtTest
import Kavru.Theme
import Kavru.Thread
import Kavru.MediaViews

// The photo's flight on the manual design clock: from its tile (a
// PhotoHero showing the same file) to its resting place in the viewer, the
// corners going from the tile's 16 px to none, and back to the tile when
// the viewer closes; the tile's own photo hides meanwhile. A photo of
// unknown ratio does not fly.
Item {
    id: root
    width: 900
    height: 640

    Component {
        id: tileComponent
        PhotoHero {
            x: 40
            y: 420
            width: 200
            height: 150
            radius: 16
            Rectangle { anchors.fill: parent; color: "steelblue" }
        }
    }
    // What lies under the viewer: it sees no clicks while the viewer is open.
    MouseArea {
        id: under
        anchors.fill: parent
        property int clicks: 0
        onClicked: ++clicks
    }

    Component {
        id: photoComponent
        PhotoViewerPage { anchors.fill: parent }
    }

    TestCase {
        name: "PhotoHero"
        when: windowShown

        function init() {
            MediaViewsFixture.reset()
            Theme.reducedMotion = false
        }
        function cleanup() { Theme.reducedMotion = false }

        function rectOf(item) { return Qt.rect(item.x, item.y, item.width, item.height) }
        function sameRect(actual, expected, what) {
            fuzzyCompare(actual.x, expected.x, 0.01, what + " x")
            fuzzyCompare(actual.y, expected.y, 0.01, what + " y")
            fuzzyCompare(actual.width, expected.width, 0.01, what + " width")
            fuzzyCompare(actual.height, expected.height, 0.01, what + " height")
        }

        function open(ratio) {
            const path = MediaViewsFixture.writePicture("flight.png", 800, 600, false)
            const tile = createTemporaryObject(tileComponent, root, { tag: path })
            const page = createTemporaryObject(photoComponent, root,
                                               { facade: MediaViewsFixture.photoViewer(path, "Flight.png", ratio) })
            return { tile: tile, page: page, hero: findChild(page, "photo-viewer-hero") }
        }

        function test_thePhotoFliesFromItsTileIntoTheViewerAndBack() {
            const v = open(800 / 600)
            const tileRect = v.tile.mapToItem(v.page, 0, 0, v.tile.width, v.tile.height)
            tryCompare(v.hero, "visible", true)
            // The first frame: exactly the tile's place and corners; the
            // tile's photo hides while it flies.
            sameRect(rectOf(v.hero), tileRect, "start")
            compare(v.hero.radius, 16)
            verify(v.tile.inFlight)
            compare(v.tile.opacity, 0)

            const rest = v.page.restingRect()
            ViewerClock.advance(130)
            tryVerify(() => v.hero.x > tileRect.x && v.hero.x < rest.x)
            verify(v.hero.width > tileRect.width && v.hero.width < rest.width)
            verify(v.hero.radius > 0 && v.hero.radius < 16)
            verify(v.hero.visible)

            // The last frame lands exactly at rest, without corners; the
            // viewer's own photo takes over.
            ViewerClock.advance(130)
            tryCompare(v.hero, "visible", false)
            sameRect(rectOf(v.hero), rest, "end")
            compare(v.hero.radius, 0)
            compare(findChild(v.page, "photo-viewer-image").opacity, 1)
            verify(!v.tile.inFlight)
            compare(v.tile.opacity, 1)

            // Escape flies it back; the viewer closes when it lands.
            v.page.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            tryCompare(v.hero, "visible", true)
            sameRect(rectOf(v.hero), rest, "return start")
            compare(v.hero.radius, 0)
            ViewerClock.advance(200)
            tryVerify(() => v.hero.y > rest.y && v.hero.y < tileRect.y)
            compare(MediaViewsFixture.closed, 0)
            ViewerClock.advance(60)
            tryCompare(MediaViewsFixture, "closed", 1)
            sameRect(rectOf(v.hero), tileRect, "return end")
            compare(v.hero.radius, 16)
        }

        function test_clicksBesideThePhotoStayWithTheViewer() {
            const v = open(800 / 600)
            ViewerClock.advance(300)
            tryCompare(v.hero, "visible", false)
            under.clicks = 0
            mouseClick(v.page, 5, v.page.height - 5)
            mouseClick(v.page, 5, v.page.height - 5, Qt.RightButton)
            compare(under.clicks, 0)
        }

        function test_aPhotoOfUnknownRatioOpensWithoutAFlight() {
            const v = open(0)
            const image = findChild(v.page, "photo-viewer-image")
            tryCompare(image, "ready", true)
            wait(50)
            verify(!v.hero.visible)
            verify(!v.tile.inFlight)
            compare(image.opacity, 1)
        }
    }
}
