import QtQuick
import QtTest
import Kavru.Theme
import Kavru.Calls

// The active call's pictures over the fixture's room: what takes the stage
// and what stacks in the corner, each painting its track's frames; a
// tapped tile taking the stage until the peer starts sharing; the chrome
// fading only over a picture.
Item {
    id: root
    width: 800
    height: 600

    Component { id: activeComponent; ActiveCallPage { anchors.fill: parent } }

    TestCase {
        name: "CallStage"
        when: windowShown

        function init() { CallScreensFixture.reset() }

        function open() {
            return createTemporaryObject(activeComponent, root,
                                         { facade: CallScreensFixture.screen("active", "active") })
        }

        function show(pictures) {
            const colours = { "their-face": "#c03030", "their-screen": "#3060c0", "your-face": "#30a050",
                              "your-screen": "#a0a030" }
            for (const picture of pictures) {
                if (picture === "your-face") CallScreensFixture.setCameraOn(true)
                if (picture === "your-screen") CallScreensFixture.setShare("running")
                CallScreensFixture.setPicture(picture, colours[picture])
            }
        }

        // The stage and the corner once the pictures have reached the screen.
        function settle(page, stage, tiles) {
            tryVerify(() => page.facade.stageKey === stage
                      && page.facade.cornerStack.tiles.map(tile => tile.picture).join() === tiles.join(),
                      30000, stage + " " + tiles.join())
        }

        // The picture named is shown and paints its track's frames.
        function verifyPainted(page, name) {
            const picture = findChild(page, name)
            verify(picture, name)
            verify(picture.visible, name)
            tryVerify(() => findChild(picture, "video-picture-frame").hasFrame, 30000, name)
        }

        function test_theStageAndTheCorner_data() {
            return [
                { tag: "audio only", pictures: [], stage: "", tiles: [], live: false },
                { tag: "their camera", pictures: ["their-face"], stage: "call-stage-face", tiles: [], live: false },
                { tag: "their screen before their camera", pictures: ["their-face", "their-screen"],
                  stage: "call-stage-share", tiles: ["theirFace"], live: true },
                { tag: "own pictures stay in the corner", pictures: ["your-face", "your-screen"], stage: "",
                  tiles: ["yourScreen", "yourFace"], live: true },
            ]
        }

        function test_theStageAndTheCorner(data) {
            const page = open()
            show(data.pictures)
            settle(page, data.stage, data.tiles)
            compare(findChild(page, "active-call-status").visible, data.stage === "")
            verify(Qt.colorEqual(page.color, data.stage === "" ? Theme.colors.surface : "black"))
            if (data.stage !== "") verifyPainted(page, data.stage)
            compare(findChild(page, "call-live").visible, data.live)
            for (const tile of data.tiles) verifyPainted(page, "call-corner-tile-" + tile)
        }

        function test_aTappedTileTakesTheStageUntilThePeerShares() {
            const page = open()
            show(["their-face", "your-face"])
            settle(page, "call-stage-face", ["yourFace"])
            mouseClick(findChild(page, "call-corner-tile-yourFace"))
            compare(page.facade.stageKey, "call-stage-self-face")
            verifyPainted(page, "call-stage-self-face")
            compare(findChild(findChild(page, "call-stage-self-face"), "video-picture-frame").mirrored, true)
            compare(page.facade.cornerStack.tiles.map(tile => tile.picture).join(), "theirFace")
            show(["their-screen"])
            settle(page, "call-stage-share", ["theirFace", "yourFace"])
        }

        function test_thePickGoesWithItsPicture() {
            const page = open()
            show(["their-face", "your-face"])
            settle(page, "call-stage-face", ["yourFace"])
            mouseClick(findChild(page, "call-corner-tile-yourFace"))
            compare(page.facade.stageKey, "call-stage-self-face")
            CallScreensFixture.setCameraOn(false)
            settle(page, "call-stage-face", [])
            CallScreensFixture.removePicture("their-face")
            settle(page, "", [])
            compare(findChild(page, "active-call-status").visible, true)
        }

        function test_theChromeFadesOnlyOverAPicture_data() {
            return [
                { tag: "plain", pictures: [], shownAfter: true },
                { tag: "their camera", pictures: ["their-face"], shownAfter: false },
            ]
        }

        function test_theChromeFadesOnlyOverAPicture(data) {
            const page = open()
            show(data.pictures)
            tryCompare(page, "staged", data.pictures.length > 0)
            CallScreensFixture.advance(2999)
            compare(findChild(page, "call-minimize").visible, true)
            CallScreensFixture.advance(1)
            tryCompare(findChild(page, "call-minimize"), "visible", data.shownAfter)
        }
    }
}
