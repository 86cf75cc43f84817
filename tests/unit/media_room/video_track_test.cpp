// A video track's newest frame on screen: where a frame is placed in its box
// for each fit, the hand-over from streaming threads (newest frame wins), the
// item's pixels under the offscreen software renderer (fit, mirroring,
// resizing), and a GStreamer test source's frames reaching the item.

#include "platform/media_room/video_fit.h"
#include "platform/media_room/video_track.h"
#include "platform/media_room/video_track_item.h"
#include "platform/media_room/video_track_sink.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QTest>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace kavru::media_room::test {
namespace {

// Each placement is a target rectangle in the box and a source rectangle in frame pixels. In the
// very tall case full width would need 1000 rows, so the height is held to 400 and the width to
// 40. Of the 300 rows too many, a quarter is cut at the top: 75 on screen, or 18.75 frame rows at
// scale 4. The wider frame follows the same quarter: 50 spare rows put it at y = 12.5.
TEST(VideoFitTest, WhereAFrameIsDrawn) {
    const struct {
        const char* what;
        QSizeF box;
        QSize frame;
        VideoFit fit;
        std::optional<VideoPlacement> placed;
    } cases[] = {
        {"contain, wider frame: bars above and below",
         {200, 200},
         {400, 200},
         VideoFit::contain,
         VideoPlacement{{0, 50, 200, 100}, {0, 0, 400, 200}}},
        {"contain, taller frame: bars left and right",
         {200, 100},
         {100, 100},
         VideoFit::contain,
         VideoPlacement{{50, 0, 100, 100}, {0, 0, 100, 100}}},
        {"contain, same shape: the whole box",
         {320, 180},
         {640, 360},
         VideoFit::contain,
         VideoPlacement{{0, 0, 320, 180}, {0, 0, 640, 360}}},
        {"cover, portrait frame in a wide box: a quarter of the cut from the top",
         {160, 90},
         {90, 160},
         VideoFit::coverTopBiased,
         // Laid out 160 x 284.44 at y = (90 - 284.44) / 4; the frame's rows
         // 27.34 .. 78.0 of 160 are seen.
         VideoPlacement{{0, 0, 160, 90}, {0, 48.6111 * 90 / 160, 90, 90 * 90.0 / 160}}},
        {"cover, same shape: the whole frame",
         {160, 90},
         {320, 180},
         VideoFit::coverTopBiased,
         VideoPlacement{{0, 0, 160, 90}, {0, 0, 320, 180}}},
        {"cover, very tall frame: at most four widths tall, centred across",
         {100, 100},
         {10, 100},
         VideoFit::coverTopBiased,
         VideoPlacement{{30, 0, 40, 100}, {0, 75.0 / 4, 10, 25}}},
        {"cover, wider frame than the box: laid at full width, bars as contain",
         {100, 100},
         {200, 100},
         VideoFit::coverTopBiased,
         VideoPlacement{{0, 12.5, 100, 50}, {0, 0, 200, 100}}},
        {"empty box", {0, 90}, {320, 180}, VideoFit::contain, std::nullopt},
        {"no frame", {160, 90}, {0, 0}, VideoFit::coverTopBiased, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto placed = placeVideo(c.box, c.frame, c.fit);
        ASSERT_EQ(placed.has_value(), c.placed.has_value()) << c.what;
        // The assertion above showed that both sides agree, so a missing placement here was also
        // the expected one.
        if (!placed) continue;
        // The expected values include rounded decimals such as 48.6111, so exact equality would
        // fail on correct results.
        const auto near = [](const QRectF& a, const QRectF& b) {
            return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 &&
                   std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
        };
        EXPECT_TRUE(near(placed->target, c.placed->target)) << c.what;
        EXPECT_TRUE(near(placed->source, c.placed->source)) << c.what;
    }
    EXPECT_EQ(videoFitNamed(QStringLiteral("coverTopBiased")), VideoFit::coverTopBiased);
    // The bare word "cover" does not select the cover fit; it gives contain.
    EXPECT_EQ(videoFitNamed(QStringLiteral("cover")), VideoFit::contain);
}

QImage solidTrackFrame(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The test body runs on the track's own thread, and a second thread plays the streaming side. Each
// frame has its own width, so the size alone tells which of the 50 was taken.
TEST(VideoTrackTest, TheNewestOfaBurstIsTakenOnTheTracksThread) {
    VideoTrack track;
    std::vector<QSize> seen;
    QObject::connect(&track, &VideoTrack::frameChanged, [&] { seen.push_back(track.frameSize()); });
    // The feed is fetched here and captured by value, so the streaming thread holds a shared
    // pointer to it and never touches the track itself.
    std::thread streaming([feed = track.feed()] {
        for (int width = 1; width <= 50; ++width) feed->offer(solidTrackFrame({width, 2}, Qt::red));
    });
    // Joining first puts all 50 offers in before any event is handled, which makes the single wake
    // certain rather than a matter of timing.
    streaming.join();
    EXPECT_TRUE(track.frame().isNull()) << "nothing is taken before the track's thread runs";
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<QSize>{QSize(50, 2)}) << "one wake, the newest frame";
    // An offer after the wake was handled has to post a new one. If the feed still believed a wake
    // was pending, the size would stay 50 x 2.
    track.feed()->offer(solidTrackFrame({7, 7}, Qt::blue));
    QCoreApplication::processEvents();
    EXPECT_EQ(track.frameSize(), QSize(7, 7));
}

// Streaming threads may hold the feed longer than the track lives. The first offer leaves a wake
// pending when the track is destroyed, and the second finds no track to wake. There is no value to
// compare: the test passes by getting through both without a crash.
TEST(VideoTrackTest, AFeedOutlivesItsTrack) {
    auto track = std::make_unique<VideoTrack>();
    const std::shared_ptr<VideoFrameFeed> feed = track->feed();
    feed->offer(solidTrackFrame({4, 4}, Qt::red));
    track.reset();
    feed->offer(solidTrackFrame({4, 4}, Qt::red));
    QCoreApplication::processEvents();
    SUCCEED() << "the wake posted before the track went is dropped with it";
}

// An offscreen window of 200 x 100 with one video item filling it.
class VideoItemTest : public ::testing::Test {
protected:
    VideoItemTest() {
        window.resize(200, 100);
        window.setColor(Qt::black);
        item.setParentItem(window.contentItem());
        item.setSize({200, 100});
        // The track is set before it has a frame, so the tests see the item go from empty to
        // filled.
        item.setTrack(&track);
        window.show();
    }
    // The frame as the track's thread takes it.
    void offerTrackFrame(const QImage& frame) {
        // The offer only posts a wake; handling events here delivers it, so the item has the frame
        // when this returns.
        track.feed()->offer(frame);
        QCoreApplication::processEvents();
    }
    // Grabbing renders the scene as it stands now, so changes made to the item just before are
    // included without waiting for a repaint.
    QImage shown() { return window.grabWindow().convertToFormat(QImage::Format_RGB32); }

    // Members are destroyed in reverse order: the item goes first, while the track it shows and
    // the window it sits in still exist. Keep this order when adding members.
    QQuickWindow window;
    VideoTrack track;
    VideoTrackItem item;
};

// Left half red, right half blue.
QImage halvesFrame(QSize size) {
    QImage image = solidTrackFrame(size, Qt::red);
    QPainter painter(&image);
    // The blue part takes what the halving leaves over, so an odd width is covered too: 5 splits
    // into 2 red and 3 blue columns.
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), Qt::blue);
    return image;
}

// A square frame contained in the 200 x 100 item covers x = 50 to 150, so 20 and 180 fall on the
// bars, 70 on the left half and 130 on the right. Covering makes it 200 wide, which brings colour
// to x = 5 and 195.
TEST_F(VideoItemTest, PaintsTheFrameFittedAndMirrored) {
    // Colours are compared by name, which leaves out alpha and colour model and prints a readable
    // value on failure.
    EXPECT_EQ(shown().pixelColor(100, 50).name().toStdString(), QColor(Qt::black).name().toStdString())
        << "no frame, nothing drawn";
    offerTrackFrame(halvesFrame({100, 100}));
    EXPECT_TRUE(item.hasFrame());
    const struct {
        const char* what;
        QString fit;
        bool mirrored;
        QPoint at;
        QColor colour;
    } cases[] = {
        {"contain: a bar on the left", QStringLiteral("contain"), false, {20, 50}, Qt::black},
        {"contain: the left half", QStringLiteral("contain"), false, {70, 50}, Qt::red},
        {"contain: the right half", QStringLiteral("contain"), false, {130, 50}, Qt::blue},
        {"contain: a bar on the right", QStringLiteral("contain"), false, {180, 50}, Qt::black},
        {"mirrored: the left half on the right", QStringLiteral("contain"), true, {130, 50}, Qt::red},
        {"mirrored: the right half on the left", QStringLiteral("contain"), true, {70, 50}, Qt::blue},
        {"cover fills the width", QStringLiteral("coverTopBiased"), false, {5, 50}, Qt::red},
        {"cover fills the width, right", QStringLiteral("coverTopBiased"), false, {195, 50}, Qt::blue},
        {"cover mirrored", QStringLiteral("coverTopBiased"), true, {5, 50}, Qt::blue},
    };
    // The same item goes through every row without a new frame, so changing the fit or the
    // mirroring alone has to redraw the picture already held.
    for (const auto& c : cases) {
        item.setFit(c.fit);
        item.setMirrored(c.mirrored);
        EXPECT_EQ(shown().pixelColor(c.at).name().toStdString(), c.colour.name().toStdString()) << c.what;
    }
}

TEST_F(VideoItemTest, FollowsResizesAndNewFrames) {
    offerTrackFrame(solidTrackFrame({160, 90}, Qt::red));
    // At full height the frame is 177.8 wide and spans x = 11.1 to 188.9, so x = 180 is just
    // inside its right edge.
    EXPECT_EQ(shown().pixelColor(180, 95).name().toStdString(), QColor(Qt::red).name().toStdString())
        << "16:9 in 2:1: the full height";
    // The picture becomes 100 x 56.25, from y = 21.9 to 78.1, which leaves y = 5 on the upper bar.
    // No new frame is offered, so the resize itself must place the old one again.
    item.setSize({100, 100});
    const QImage narrow = shown();
    EXPECT_EQ(narrow.pixelColor(50, 50).name().toStdString(), QColor(Qt::red).name().toStdString());
    EXPECT_EQ(narrow.pixelColor(50, 5).name().toStdString(), QColor(Qt::black).name().toStdString())
        << "a square box: bars above";
    EXPECT_EQ(narrow.pixelColor(150, 50).name().toStdString(), QColor(Qt::black).name().toStdString())
        << "nothing outside the item";
    offerTrackFrame(solidTrackFrame({160, 90}, Qt::green));
    EXPECT_EQ(shown().pixelColor(50, 50).name().toStdString(), QColor(Qt::green).name().toStdString())
        << "the newest frame replaces the last";
    // The track still holds its green frame; the item has to stop showing it once it is detached.
    item.setTrack(nullptr);
    EXPECT_FALSE(item.hasFrame());
    EXPECT_EQ(shown().pixelColor(50, 50).name().toStdString(), QColor(Qt::black).name().toStdString())
        << "no track, nothing drawn";
}

// The item does not own its track. When the track is destroyed first, the item must drop its
// pointer and its picture without being told by the caller.
TEST_F(VideoItemTest, ATrackThatGoesLeavesTheBoxEmpty) {
    auto passing = std::make_unique<VideoTrack>();
    item.setTrack(passing.get());
    passing->feed()->offer(solidTrackFrame({20, 10}, Qt::red));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown().pixelColor(100, 50).name().toStdString(), QColor(Qt::red).name().toStdString());
    passing.reset();
    EXPECT_EQ(item.track(), nullptr);
    EXPECT_EQ(shown().pixelColor(100, 50).name().toStdString(), QColor(Qt::black).name().toStdString());
}

// Runs the whole path: the source's streaming thread fills the sink, the sink offers to the feed,
// and the event loop on this thread hands the frame to the track and the item.
TEST_F(VideoItemTest, ATestSourcesFramesReachTheItem) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GError* error = nullptr;
    // The named identity element gives the parsed pipeline an end that can be looked up and linked
    // to the sink, which is built in code.
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc pattern=red is-live=true ! video/x-raw,width=64,height=32 ! "
        "identity name=end",
        &error);
    ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
    GstElement* end = gst_bin_get_by_name(GST_BIN(pipeline), "end");
    GstElement* sink = makeVideoTrackSink(track.feed());
    // The bin takes over the new sink, so only the looked-up end element needs its own unref
    // below. Both elements must be in the same bin before they can be linked.
    gst_bin_add(GST_BIN(pipeline), sink);
    ASSERT_TRUE(gst_element_link(end, sink));
    gst_object_unref(end);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Waiting this way keeps handling events, without which the posted wake would never reach the
    // track. It returns at the first frame, and 20 seconds is only the limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return item.hasFrame(); }, 20000));
    // A pipeline has to be back in the null state before its last reference goes; this also ends
    // the streaming thread.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_EQ(track.frameSize(), QSize(64, 32));
    // 64 x 32 has the same 2:1 shape as the item, so the red covers it without bars.
    EXPECT_EQ(shown().pixelColor(100, 50).name().toStdString(), QColor(Qt::red).name().toStdString());
}

}  // namespace
}  // namespace kavru::media_room::test
