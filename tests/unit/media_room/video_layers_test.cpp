/*
 * Checks the rules that turn a camera or a screen share into sender encodings. A plan holds the
 * wanted layers, and writing it onto a sender's current encodings matches them by rid and returns
 * the updated list. Other cases cover which simulcast layers a capture size yields, which codecs
 * may be negotiated, and how a share's size, bitrates and scale follow from the screen and the
 * chosen quality.
 */
#include "platform/media_room/video_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kavru::media_room;

namespace {

// Inactive by default, so an encoding the plan skipped can be told from one it wrote, which comes
// back active.
SenderEncoding layersTestEncoding(std::optional<std::string> rid, double scale, int64_t maxBitrate = 0,
                                  int64_t minBitrate = 0, bool active = false) {
    SenderEncoding e;
    e.rid = std::move(rid);
    e.active = active;
    e.scale = scale;
    e.maxBitrate = maxBitrate;
    e.minBitrate = minBitrate;
    return e;
}

// What a camera layer looks like after the plan was written: active, 30 fps and the layer's
// maximum bitrate. Scale and minimum are passed in because the camera plan leaves the sender's own
// values there.
SenderEncoding layersTestApplied(std::optional<std::string> rid, double scale, int64_t maxBitrate,
                                 int64_t minBitrate = 0) {
    SenderEncoding e = layersTestEncoding(std::move(rid), scale, maxBitrate, minBitrate, true);
    e.maxFrameRate = 30;
    return e;
}

}  // namespace

// The first row starts "q" with a maximum of 1 and a minimum of 7: the maximum becomes 400,000 and
// the 7 survives. With a single encoding the rid is not looked at, so one without a rid takes the
// 4,000,000 of the full layer.
TEST(VideoLayers, TheCameraPlanIsWrittenOntoTheSendersEncodings) {
    const VideoLayerPlan plan = cameraPublishSettings();
    struct Case {
        const char* what;
        std::vector<SenderEncoding> current;
        std::vector<SenderEncoding> written;
    } cases[] = {
        {"three layers by rid, scales and minimums kept",
         {layersTestEncoding("q", 4, 1, 7), layersTestEncoding("h", 2), layersTestEncoding("f", 1)},
         {layersTestApplied("q", 4, 400'000, 7), layersTestApplied("h", 2, 1'500'000),
          layersTestApplied("f", 1, 4'000'000)}},
        {"a single encoding gets the full layer, whatever its rid",
         {layersTestEncoding(std::nullopt, 1.5)},
         {layersTestApplied(std::nullopt, 1.5, 4'000'000)}},
        {"unknown rids stay, missing layers are not added",
         {layersTestEncoding("x", 3, 9), layersTestEncoding("f", 1)},
         {layersTestEncoding("x", 3, 9), layersTestApplied("f", 1, 4'000'000)}},
    };
    for (const Case& c : cases) EXPECT_EQ(plan.writeEncodings(c.current), c.written) << c.what;
}

TEST(VideoLayers, ADisplayPlanAppendsTheLayersTheSenderLacks) {
    VideoLayerPlan plan;
    plan.main = {"h", 30, 5'000'000, 250'000, "L1T1", 1.5};
    plan.layers = {plan.main};
    // With this set, a layer whose rid the sender lacks is added at the end; the camera plan above
    // leaves it out.
    plan.appendMissing = true;
    // This plan names a scale and a minimum bitrate, so both are written: an existing "h" at scale
    // 2 ends at 1.5, exactly like an appended one.
    SenderEncoding appended = layersTestEncoding("h", 1.5, 5'000'000, 250'000, true);
    appended.maxFrameRate = 30;
    appended.scalabilityMode = "L1T1";
    EXPECT_EQ(plan.writeEncodings({layersTestEncoding("a", 1), layersTestEncoding("b", 2)}),
              (std::vector<SenderEncoding>{layersTestEncoding("a", 1), layersTestEncoding("b", 2), appended}));
    // "q" and "f" stay as they were; "h" takes the main layer.
    EXPECT_EQ(plan.writeEncodings({layersTestEncoding("q", 4), layersTestEncoding("h", 2), layersTestEncoding("f", 1)}),
              (std::vector<SenderEncoding>{layersTestEncoding("q", 4), appended, layersTestEncoding("f", 1)}));
}

// The smallest layer aims at 270 rows, so its scale is the capture height over 270: 1080 gives 4,
// and 360 gives 1.33. At 270 rows "q" would equal the full picture and only "f" is left. "h" is
// present at 720 rows and gone at 360.
TEST(VideoLayers, ACameraIsPublishedWithTheLayersSmallerThanItsCapture) {
    struct Case {
        int width;
        int height;
        std::vector<std::string> rids;
        double smallestScale;
    } cases[] = {
        {1920, 1080, {"q", "h", "f"}, 4.0},
        {1280, 720, {"q", "h", "f"}, 720.0 / 270},
        {640, 360, {"q", "f"}, 360.0 / 270},
        {480, 270, {"f"}, 1.0},
    };
    for (const Case& c : cases) {
        const auto encodings = cameraSimulcastEncodings(c.width, c.height);
        std::vector<std::string> rids;
        for (const auto& e : encodings) rids.push_back(e.rid.value_or(""));
        EXPECT_EQ(rids, c.rids) << c.height;
        // Encodings run from the smallest picture to the full one, so the first has the largest
        // scale and the last is unscaled.
        EXPECT_DOUBLE_EQ(encodings.front().scale, c.smallestScale) << c.height;
        EXPECT_DOUBLE_EQ(encodings.back().scale, 1.0) << c.height;
    }
}

// AV1 and H265 are dropped while rtx, red, ulpfec and flexfec stay, in their given order. Both
// "VP8" and "vp9" pass, so the case of the name must not matter. If no codec is covered the list
// comes back empty.
TEST(VideoLayers, OnlyCoveredVideoCodecsAndTheirCompanionsAreNegotiated) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    } cases[] = {
        {{"video/VP8", "video/AV1", "video/rtx", "video/H264"}, {"video/VP8", "video/rtx", "video/H264"}},
        {{"video/vp9", "video/red", "video/ulpfec", "video/flexfec-03", "video/H265"},
         {"video/vp9", "video/red", "video/ulpfec", "video/flexfec-03"}},
        {{"video/av1"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(coveredCodecsOnly(c.in), c.out);
}

TEST(VideoLayers, AScreenSharesSettingsFollowItsScreenAndQuality) {
    struct Case {
        const char* name;
        int screenWidth, screenHeight, targetHeight;
        double frameRate;
        int declaredWidth, declaredHeight;
        int64_t maxBitrate, minBitrate;
    };
    // The declared width keeps the screen's shape and goes up to an even number: 3024 * 1080 /
    // 1964 is 1662.9, giving 1664. The minimum bitrate is a twentieth of the maximum, and 60 fps
    // gets 1.5 times the 30 fps rate. 900 rows lie 180 from both 720 and 1080, and the tie takes
    // the lower rate of 5,000,000.
    const Case cases[] = {
        {"tall screen, clear", 3024, 1964, 1080, 30, 1664, 1080, 8'000'000, 400'000},
        {"tall screen, smooth", 3024, 1964, 720, 60, 1110, 720, 7'500'000, 375'000},
        {"tall screen, clear and smooth", 3024, 1964, 1080, 60, 1664, 1080, 12'000'000, 600'000},
        {"full hd, smooth", 1920, 1080, 720, 60, 1280, 720, 7'500'000, 375'000},
        {"900 rows tie to the 720 row, unscaled", 1440, 900, 1080, 30, 1440, 900, 5'000'000, 250'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SharePublishSettings s = sharePublishSettings(c.targetHeight, c.frameRate, c.screenWidth, c.screenHeight);
        EXPECT_EQ(s.declaredWidth, c.declaredWidth);
        EXPECT_EQ(s.declaredHeight, c.declaredHeight);
        EXPECT_EQ(s.plan.main.maxBitrate, c.maxBitrate);
        EXPECT_EQ(s.plan.main.minBitrate, c.minBitrate);
        EXPECT_EQ(s.plan.main.frameRate, c.frameRate);
        EXPECT_EQ(s.plan.main.rid, "h");
        EXPECT_EQ(s.plan.main.scalabilityMode, "L1T1");
        // The plan publishes the main layer alone; the small layer is handed over separately in
        // the settings.
        EXPECT_EQ(s.plan.layers, std::vector<VideoLayer>{s.plan.main});
        EXPECT_EQ(s.videoCodec, "vp9");
    }
    // The small layer: at most 15 fps, 300,000 bit/s, scaled at least twice the main layer.
    const SharePublishSettings hd = sharePublishSettings(720, 60, 1920, 1080);
    // 1080 rows shown as 720 give the main layer a scale of 1.5, and twice that is the 3.0 here.
    EXPECT_EQ(hd.small, (VideoLayer{"q", 15, 300'000, std::nullopt, std::string("L1T1"), 3.0}));
    // The target of 1080 exceeds the screen's 900 rows, and a share is not enlarged, so the scale
    // stops at 1.
    EXPECT_DOUBLE_EQ(*sharePublishSettings(1080, 30, 1440, 900).plan.main.scale, 1.0);
}
