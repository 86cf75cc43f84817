// The viewers: zoom limits and drag-to-dismiss thresholds, the file
// actions, and the video player confined to one local file (a file path or
// "file:" address only; every other protocol refused before any player is
// made), with its fall-back to the unplayable line.

#include "features/media_views/media_viewers.h"
#include "features/media_views/viewer_rules.h"

#include "tests/fakes/media_views/fake_media_platform.h"
#include "tests/fakes/media/test_video.h"
#include "tests/support/loop_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace kavru::media_views {
namespace {

TEST(ViewerZoom, ClampedBetweenFitAndEightTimes) {
    const std::pair<double, double> rows[] = {
        {0.2, 1.0}, {1.0, 1.0}, {2.5, 2.5}, {8.0, 8.0}, {8.01, 8.0}, {100.0, 8.0}, {NAN, 1.0}, {INFINITY, 1.0},
    };
    for (const auto& [asked, got] : rows) EXPECT_DOUBLE_EQ(clampZoom(asked), got) << asked;
}

TEST(ViewerDrag, OnlyASingleTouchOnAnUnzoomedPhotoStartsADismiss) {
    const std::tuple<int, bool, double, bool> rows[] = {
        {1, true, 1.0, true},  {1, true, 0.9, true},   {1, true, 1.01, false},
        {2, true, 1.0, false}, {1, false, 1.0, false}, {0, true, 1.0, false},
    };
    for (const auto& [pointers, touch, scale, starts] : rows)
        EXPECT_EQ(startsDismissDrag(pointers, touch, scale), starts) << pointers << touch << scale;
}

TEST(ViewerDrag, ReleaseThresholds) {
    const std::tuple<double, double, bool> rows[] = {
        {121, 0, true},   {120, 0, false},   {120, 700, false}, {120, 701, true},  {0, 701, true},
        {-80, 701, true}, {-80, 700, false}, {-300, 0, false},  {500, -900, true}, {119.9, 699.9, false},
    };
    for (const auto& [offset, velocity, closes] : rows)
        EXPECT_EQ(dismissesOnRelease(offset, velocity), closes) << offset << " " << velocity;
}

TEST(ViewerDrag, FadeFollowsTheDistanceOverTheShorterSide) {
    EXPECT_DOUBLE_EQ(fadeFactor({0, 0}, 600), 1.0);
    EXPECT_DOUBLE_EQ(fadeFactor({0, 150}, 600), 0.75);
    EXPECT_DOUBLE_EQ(fadeFactor({0, -150}, 600), 0.75);
    EXPECT_DOUBLE_EQ(fadeFactor({0, 900}, 600), 0.0);
    EXPECT_DOUBLE_EQ(fadeFactor({30, 40}, 100), 0.5);
    EXPECT_DOUBLE_EQ(fadeFactor({0, 40}, 0), 1.0);
}

TEST(ViewerDrag, ASecondFingerCancelsAndAShortDragGlidesBack) {
    DragDismiss drag;
    drag.begin(1, true, 1.0);
    ASSERT_TRUE(drag.dragging());
    drag.move(40, 1);
    drag.move(30, 1);
    EXPECT_DOUBLE_EQ(drag.offsetY(), 70);
    drag.move(5, 2);
    EXPECT_FALSE(drag.dragging());
    EXPECT_DOUBLE_EQ(drag.offsetY(), 0);
    EXPECT_FALSE(drag.end(2000));  // nothing was being dragged any more

    drag.begin(1, true, 1.0);
    drag.move(120, 1);
    EXPECT_FALSE(drag.end(0));
    EXPECT_DOUBLE_EQ(drag.offsetY(), 0);
    drag.begin(1, true, 1.0);
    drag.move(121, 1);
    EXPECT_TRUE(drag.end(0));

    // A mouse drag or a zoomed photo never moves the offset.
    for (const auto& [touch, scale] : {std::pair{false, 1.0}, std::pair{true, 2.0}}) {
        DragDismiss other;
        other.begin(1, touch, scale);
        other.move(300, 1);
        EXPECT_DOUBLE_EQ(other.offsetY(), 0);
        EXPECT_FALSE(other.end(5000));
    }
    // The edge swipe moves right only.
    DragDismiss edge;
    edge.edgeMove(30);
    edge.edgeMove(-50);
    EXPECT_DOUBLE_EQ(edge.offsetX(), 0);
    edge.edgeMove(20);
    EXPECT_DOUBLE_EQ(edge.offsetX(), 20);
    EXPECT_DOUBLE_EQ(edge.offsetY(), 0);
}

class ViewerFiles : public kavru::test::LoopTest {
protected:
    // Lets the loop take the player's events (they come from libmpv's own
    // threads) until `done` holds, at most 10 s.
    template <class Done>
    static void settleUntil(Done done) {
        QElapsedTimer cap;
        cap.start();
        while (!done() && cap.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile text(dir.filePath("notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a video at all");
        text.close();
        QDir(dir.path()).mkdir("folder");
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    test::FakeMediaPlatform platform;
};

TEST_F(ViewerFiles, OnlyALocalFileReachesThePlayer) {
    const QString notes = path("notes.txt");
    const QString canonical = QFileInfo(notes).canonicalFilePath();
    EXPECT_EQ(localVideoPath(notes), canonical);
    EXPECT_EQ(localVideoPath(QUrl::fromLocalFile(notes).toString()), canonical);
    const QString refused[] = {
        "http://127.0.0.1/video.mp4",
        "https://example.com/video.mp4",
        "rtmp://example.com/live",
        "ftp://example.com/video.mp4",
        "smb://server/share/video.mp4",
        "av://lavfi:testsrc",
        "lavf://file:" + notes,
        "memory://abcdef",
        "fd://0",
        "data:video/mp4;base64,AAAA",
        "edl://" + notes,
        "file://otherhost" + notes,
        QUrl::fromLocalFile(notes).toString() + "?x=1",
        QUrl::fromLocalFile(notes).toString() + "#t=3",
        "notes.txt",
        "./notes.txt",
        "-",
        "",
        path("missing.mp4"),
        path("folder"),
    };
    for (const QString& each : refused) EXPECT_FALSE(localVideoPath(each)) << each.toStdString();
}

TEST_F(ViewerFiles, FileActionsGoToThePlatformAndReportNothing) {
    int closed = 0;
    MediaViewerFacade viewer(platform, path("notes.txt"), QStringLiteral("Notes.txt"), [&] { ++closed; });
    viewer.saveAs();
    viewer.showInFolder();
    viewer.openWithSystem();
    platform.failActions = true;
    viewer.saveAs();  // a cancelled panel or a failing call changes nothing
    drain();
    const QString p = path("notes.txt");
    EXPECT_EQ(platform.actions,
              (QStringList{"save " + p + " as Notes.txt", "folder " + p, "open " + p, "save " + p + " as Notes.txt"}));
    viewer.close();
    viewer.close();
    EXPECT_EQ(closed, 1);
}

TEST_F(ViewerFiles, PhotoAspectRatioOnlyWhenKnownAndPositive) {
    const std::pair<std::optional<double>, double> rows[] = {
        {std::nullopt, 0}, {0.0, 0}, {-1.5, 0}, {NAN, 0}, {INFINITY, 0}, {1.5, 1.5},
    };
    for (const auto& [given, shown] : rows)
        EXPECT_DOUBLE_EQ(PhotoViewerFacade(platform, path("notes.txt"), {}, given, [] {}).aspectRatio(), shown);
}

TEST_F(ViewerFiles, ARemoteAddressIsUnplayableWithoutAPlayer) {
    for (const QString& address :
         {QStringLiteral("https://example.com/v.mp4"), QStringLiteral("rtsp://host/v"), path("missing.mp4")}) {
        test::FakeScreenAwake awake;
        VideoViewerFacade video(
            platform, address, QStringLiteral("v.mp4"), [] {}, awake);
        video.start();
        EXPECT_FALSE(video.hasPlayer()) << address.toStdString();
        EXPECT_TRUE(video.unplayable()) << address.toStdString();
    }
}

TEST_F(ViewerFiles, AFileThePlayerCannotOpenShowsTheUnplayableLine) {
    test::FakeScreenAwake awake;
    VideoViewerFacade video(
        platform, path("notes.txt"), QStringLiteral("notes.txt"), [] {}, awake);
    video.start();
    settleUntil([&] { return video.unplayable(); });
    EXPECT_TRUE(video.unplayable());
    EXPECT_FALSE(video.hasPlayer());
}

TEST_F(ViewerFiles, ALocalVideoPlaysThroughTheSoftwareRendererUntilItsOutputFails) {
    const QString file = path("clip.mkv");
    ASSERT_TRUE(media::test::writeTestVideo(file, "96x64"));
    test::FakeScreenAwake awake;
    VideoViewerFacade video(
        platform, file, QStringLiteral("clip.mkv"), [] {}, awake);
    video.setViewport(96, 64);
    video.start();
    ASSERT_TRUE(video.hasPlayer());
    settleUntil([&] { return !video.frame().isNull() && awake.held; });
    // The display stays on while the video plays.
    EXPECT_TRUE(awake.held);
    ASSERT_FALSE(video.frame().isNull());
    // The test picture is colourful: the frame is not a black field.
    int coloured = 0;
    const QImage frame = video.frame();
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4)
            if (qGray(frame.pixel(x, y)) > 40) ++coloured;
    EXPECT_GT(coloured, 10);
    // A paused picture is drawn again at a new size; paused, the display may sleep.
    video.togglePause();
    settleUntil([&] { return !awake.held; });
    EXPECT_FALSE(awake.held);
    video.setViewport(200, 150);
    settleUntil([&] { return video.frame().width() == 200; });
    const QImage resized = video.frame();
    ASSERT_EQ(resized.size(), QSize(200, 150));
    coloured = 0;
    for (int y = 0; y < resized.height(); y += 4)
        for (int x = 0; x < resized.width(); x += 4)
            if (qGray(resized.pixel(x, y)) > 40) ++coloured;
    EXPECT_GT(coloured, 10);
    EXPECT_FALSE(video.unplayable());
    // An error that is not the video output's changes nothing.
    video.onLog({QStringLiteral("ffmpeg"), QStringLiteral("error"), QStringLiteral("a damaged packet")});
    EXPECT_TRUE(video.hasPlayer());
    // The video output fails: the player goes and the line shows for good.
    video.onLog({QStringLiteral("vo/libmpv"), QStringLiteral("fatal"), QStringLiteral("lost")});
    EXPECT_FALSE(video.hasPlayer());
    EXPECT_TRUE(video.unplayable());
    EXPECT_EQ(video.attempt(), 1);
    EXPECT_TRUE(video.frame().isNull());
    EXPECT_FALSE(awake.held);
    EXPECT_EQ(awake.changes.count(QStringLiteral("hold")), awake.changes.count(QStringLiteral("release")));
}

}  // namespace
}  // namespace kavru::media_views
