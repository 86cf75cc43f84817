// A camera's picture on its own, with a test source standing in for the
// camera: its frames reach the track, stop ends it, and a camera that will
// not start is told as failed or refused.

#include "platform/media_room/camera_picture.h"
#include "tests/support/loop_test.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QTest>

namespace kavru::media_room::test {
namespace {

// videotestsrc in a solid colour, live as a camera is.
CameraSourceMaker testCameraSource() {
    return [](const QString& pattern) {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "pattern", pattern.toUtf8().constData());
        g_object_set(source, "is-live", TRUE, nullptr);
        return source;
    };
}

class CameraPictureTest : public kavru::test::LoopTest {
protected:
    MediaThread thread;
};

TEST_F(CameraPictureTest, TheSourcesFramesReachTheTrackUntilStopped) {
    auto picture = runTask(CameraPicture::open(thread, testCameraSource(), QStringLiteral("blue")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture->track().frame().isNull(); }, 20000));
    EXPECT_EQ(picture->track().frame().pixelColor(5, 5).name().toStdString(), "#0000ff");
    EXPECT_FALSE(picture->stopped());
    picture->stop();
    picture->stop();
    EXPECT_TRUE(picture->stopped());
    EXPECT_FALSE(picture->track().frame().isNull()) << "the last frame stays";
}

TEST_F(CameraPictureTest, ACameraThatWillNotStart) {
    const auto missing = [](const QString&) {
        GstElement* source = gst_element_factory_make("v4l2src", nullptr);
        g_object_set(source, "device", "/nonexistent/video99", nullptr);
        return source;
    };
    try {
        runTask(CameraPicture::open(thread, missing, QString()));
        ADD_FAILURE() << "a missing camera opened";
    } catch (const CameraStartFailed& failed) {
        EXPECT_FALSE(failed.refused()) << failed.what();
    }
    const struct {
        const char* text;
        bool refused;
    } texts[] = {
        {"Could not open device '/dev/video0' for reading and writing: Permission denied", true},
        {"NotAllowedError", true},
        {"access not allowed", true},
        {"Cannot identify device '/dev/video9'.", false},
    };
    for (const auto& t : texts) EXPECT_EQ(cameraRefusalText(t.text), t.refused) << t.text;
}

}  // namespace
}  // namespace kavru::media_room::test
