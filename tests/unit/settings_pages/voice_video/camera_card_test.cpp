// The Video card over a fake video source (there is no camera here): the
// ticked camera, the test picture's idle, starting and open states, a
// double press, refusals, a change of camera while the picture runs, the
// live camera of a room over it, and leaving while it starts.

#include "features/settings/camera_card.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/settings/voice_video_fakes.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavru::settings::test {
namespace {

// Exercises the camera card over a fake video source that logs each open, switch and stop, so the
// tests can check order as well as state. A picture moves from idle to starting to open; holding
// keeps a start pending until release(), and drain() then delivers the result. The chosen camera
// is kept in the rig's keychain and outlives a card, while a running test picture belongs to its
// card and must stop with it.
class CameraCardTest : public kavru::test::LoopTest {
protected:
    // Loads the stored choice before a card is built, so a card starts from a settled value.
    CameraCardTest() { runTask(rig.chosenCamera.load()); }
    // The order matters: the card goes first while the rig and theme it was built from still
    // exist, then a held start is released and drained so that no pending work outlives the
    // fixture.
    ~CameraCardTest() override {
        card.reset();
        rig.cameras.release();
        drain();
    }
    // Each call replaces the previous card, so references returned earlier become dangling. The
    // drain lets the new card finish loading its list of cameras.
    CameraCardFacade& open() {
        card = std::make_unique<CameraCardFacade>(rig.cameras, rig.chosenCamera, rig.opener, theme);
        drain();
        return *card;
    }
    QStringList log() const { return QStringList(rig.cameras.log.begin(), rig.cameras.log.end()); }

    ThemeController theme{clock};
    VoiceVideoRig rig{clock};
    std::unique_ptr<CameraCardFacade> card;
};

TEST_F(CameraCardTest, TheTickedCamera) {
    const std::vector<CameraDevice> two{{QStringLiteral("a"), QStringLiteral("A")},
                                        {QStringLiteral("b"), QStringLiteral("B")}};
    const struct {
        const char* what;
        std::vector<CameraDevice> cameras;
        std::optional<QString> chosen;
        std::optional<QString> ticked;
    } cases[] = {
        {"no cameras", {}, QStringLiteral("a"), std::nullopt},
        {"nothing chosen: the first", two, std::nullopt, QStringLiteral("a")},
        {"the chosen one", two, QStringLiteral("b"), QStringLiteral("b")},
        {"chosen but not listed: the first", two, QStringLiteral("gone"), QStringLiteral("a")},
    };
    // The rule is a plain function of the list and the choice, so it is checked here without a
    // card.
    for (const auto& c : cases) EXPECT_EQ(tickedCameraId(c.cameras, c.chosen), c.ticked) << c.what;

    auto& shown = open();
    EXPECT_EQ(shown.cameraText(), QStringLiteral("Front Camera"));
    EXPECT_FALSE(rig.keychain.contains(QStringLiteral("chosen_camera"))) << "ticking writes nothing";
    // Set before the card is opened, since the list is fetched while opening.
    rig.cameras.listFails = true;
    auto& blank = open();
    EXPECT_FALSE(blank.camerasLoaded());
    EXPECT_EQ(blank.cameraText(), QString());
    rig.cameras.listFails = false;
    // A list that loads but is empty gets a message, whereas the failed list above leaves the text
    // blank.
    rig.cameras.cameras.clear();
    theme.setLanguage(QStringLiteral("tr"));
    EXPECT_EQ(open().cameraText(), QStringLiteral("Kamera bulunamadı."));
}

TEST_F(CameraCardTest, ADoublePressOpensOnePictureThatStopShuts) {
    auto& shown = open();
    EXPECT_EQ(shown.previewState(), QStringLiteral("idle"));
    rig.cameras.holding = true;
    shown.startPreview();
    // Pressed again before anything has drained, so the card must remember by itself that a start
    // is under way. A second open would show up in the log below.
    shown.startPreview();
    drain();
    EXPECT_EQ(shown.previewState(), QStringLiteral("starting"));
    EXPECT_FALSE(shown.canStart());
    rig.cameras.release();
    drain();
    EXPECT_EQ(log(), QStringList({"open (default)"})) << "no stored camera opens the system's default";
    EXPECT_EQ(shown.previewState(), QStringLiteral("open"));
    ASSERT_NE(shown.picture(), nullptr);
    // The fake names its picture after the camera it opened, which lets the tests tell pictures
    // apart.
    EXPECT_EQ(shown.picture()->objectName(), QStringLiteral("(default)"));
    shown.stopPreview();
    // No drain here: stopping takes effect within the call, and the picture is gone with it.
    EXPECT_EQ(shown.previewState(), QStringLiteral("idle"));
    EXPECT_EQ(shown.picture(), nullptr);
    EXPECT_EQ(log(), QStringList({"open (default)", "stop (default)"}));
}

TEST_F(CameraCardTest, ARefusedStartShowsItsLineUntilTheNextStart) {
    rig.cameras.settingsAddress = QStringLiteral("settings://camera");
    const struct {
        const char* refuse;
        const char* line;
        bool settings;
    } cases[] = {
        {"failed", "Couldn't turn the camera on. Try again.", false},
        {"denied", "Kavru needs your camera to turn it on", true},
    };
    // One card serves both refusals, so the second line must replace the first, and the settings
    // button appears only for the denied case.
    auto& shown = open();
    for (const auto& c : cases) {
        rig.cameras.refuse = QString::fromLatin1(c.refuse);
        shown.startPreview();
        drain();
        EXPECT_EQ(shown.previewState(), QStringLiteral("idle")) << c.refuse;
        EXPECT_TRUE(shown.canStart()) << c.refuse << ": Test video stays";
        EXPECT_EQ(shown.refusalLine(), QString::fromUtf8(c.line)) << c.refuse;
        EXPECT_EQ(shown.canOpenSettings(), c.settings) << c.refuse;
    }
    shown.openSettings();
    EXPECT_EQ(rig.opener.opened, std::vector<QString>({"settings://camera"}));
    rig.cameras.refuse.clear();
    // Holds the start so it can neither succeed nor fail; the cleared line below can then only
    // come from pressing start.
    rig.cameras.holding = true;
    shown.startPreview();
    EXPECT_EQ(shown.refusalLine(), QString()) << "the next start clears the line";
}

TEST_F(CameraCardTest, ChoosingACameraWhileThePictureRunsRestartsItThere) {
    auto& shown = open();
    shown.startPreview();
    drain();
    shown.choose(QStringLiteral("cam-usb"));
    drain();
    EXPECT_EQ(rig.keychain.get(QStringLiteral("chosen_camera")), QStringLiteral("cam-usb"));
    // The live switch is tried first, then the old picture stops before the new camera opens, so
    // two cameras are never open at once.
    EXPECT_EQ(log(), QStringList({"open (default)", "switch cam-usb", "stop (default)", "open cam-usb"}));
    EXPECT_EQ(shown.cameraText(), QStringLiteral("USB Camera"));
    EXPECT_EQ(shown.previewState(), QStringLiteral("open"));

    // The fake now refuses the switch, which must leave the running picture alone while the choice
    // is still saved.
    rig.cameras.switchTakes = false;
    shown.choose(QStringLiteral("cam-front"));
    drain();
    EXPECT_EQ(log().last(), QStringLiteral("switch cam-front")) << "the room's camera would not move: no restart";
    EXPECT_EQ(shown.picture()->objectName(), QStringLiteral("cam-usb"));
    EXPECT_EQ(rig.keychain.get(QStringLiteral("chosen_camera")), QStringLiteral("cam-front")) << "still stored";
}

TEST_F(CameraCardTest, ARoomsLiveCameraShowsOverThePicture) {
    auto& shown = open();
    shown.startPreview();
    drain();
    // Kept to compare by pointer later: the same object must come back, not a new picture of the
    // same camera.
    QObject* test = shown.picture();
    rig.cameras.live.set(true);
    drain();
    EXPECT_TRUE(shown.live());
    EXPECT_EQ(shown.picture(), rig.cameras.liveTrack());
    // With a room's camera live there is nothing to test, so starting is blocked.
    EXPECT_FALSE(shown.canStart());
    rig.cameras.live.set(false);
    drain();
    EXPECT_EQ(shown.picture(), test) << "the test picture ran on underneath";
}

TEST_F(CameraCardTest, LeavingWhileThePictureStartsStopsItWhenItOpens) {
    auto& shown = open();
    rig.cameras.holding = true;
    shown.startPreview();
    drain();
    // The card is destroyed while its start is still held, so the late picture has no owner to
    // show it.
    card.reset();
    // The open completes now, and the stop that follows in the log shows that the camera is not
    // left running.
    rig.cameras.release();
    drain();
    EXPECT_EQ(log(), QStringList({"open (default)", "stop (default)"}));

    auto& again = open();
    rig.cameras.holding = false;
    again.startPreview();
    drain();
    card.reset();
    // The log runs on from the first half, hence four entries. Nothing drains after the reset, so
    // the stop must come from destroying the card itself.
    EXPECT_EQ(log(), QStringList({"open (default)", "stop (default)", "open (default)", "stop (default)"}))
        << "an open picture stops with the page";
}

}  // namespace
}  // namespace kavru::settings::test
