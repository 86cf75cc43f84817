// The Video card's cameras on this machine, with a test source standing in
// for the camera: the test picture's frames reach the track the card shows,
// and a camera whose access is refused is told as denied, not failed.

#include "features/settings/system_camera_previews.h"
#include "platform/media_room/media_devices.h"
#include "platform/media_room/video_track.h"
#include "tests/support/loop_test.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QTest>

namespace kavru::settings::test {
namespace {

class SystemCameraPreviewsTest : public kavru::test::LoopTest {
protected:
    // Builds previews over the fixture's devices and thread, with only the camera source swapped.
    // The object is returned as a prvalue, so it is constructed in the caller's variable without a
    // move.
    SystemCameraPreviews previewsOver(media_room::CameraSourceMaker source) {
        return SystemCameraPreviews(devices, thread, std::move(source));
    }

    // Declared before `devices`, which is built on it, and therefore destroyed after it.
    media_room::MediaThread thread;
    media_room::MediaDevices devices{thread};
};

TEST_F(SystemCameraPreviewsTest, TheTestPictureShowsTheCamerasFrames) {
    auto previews = previewsOver([](const QString&) {
        // GStreamer must be initialized before an element can be made, and the maker may be the
        // first to need it.
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "pattern", "green");
        // A live source hands out frames in real time, as a camera does. The closing nullptr ends
        // the argument list.
        g_object_set(source, "is-live", TRUE, nullptr);
        return source;
    });
    std::unique_ptr<CameraPreview> preview = runTask(previews.openPreview(std::nullopt));
    auto* track = qobject_cast<media_room::VideoTrack*>(preview->track());
    // The cast gives null for any other kind of track, so the test stops here before using it.
    ASSERT_NE(track, nullptr);
    // Frames arrive some time after the preview opens. The wait keeps the event loop running and
    // gives up after 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !track->frame().isNull(); }, 20000));
    EXPECT_EQ(track->frame().pixelColor(2, 2).green(), 255);
    preview->stop();
    EXPECT_TRUE(preview->stopped());
    EXPECT_FALSE(previews.liveCameraOn().value()) << "no room sends the camera";
}

TEST_F(SystemCameraPreviewsTest, ARefusedCameraIsDeniedAndABrokenOneFailed) {
    const struct {
        const char* what;
        bool refused;
    } cases[] = {{"refused", true}, {"broken", false}};
    for (const auto& c : cases) {
        // The return type is spelled out because the body only throws, and would otherwise be
        // deduced as void.
        auto previews = previewsOver([refused = c.refused](const QString&) -> GstElement* {
            throw media_room::CameraStartFailed(refused ? "Permission denied" : "no such device", refused);
        });
        bool denied = false;
        bool failed = false;
        // Handlers are tried in order, so the specific CameraDenied comes before the general one.
        try {
            runTask(previews.openPreview(QStringLiteral("/dev/video0")));
        } catch (const CameraDenied&) {
            denied = true;
        } catch (const std::exception&) {
            failed = true;
        }
        // Exactly one flag may be set in each row: denied for the refused camera, failed for the
        // broken one.
        EXPECT_EQ(denied, c.refused) << c.what;
        EXPECT_EQ(failed, !c.refused) << c.what;
    }
}

}  // namespace
}  // namespace kavru::settings::test
