// The layers a video sender sends and how a layer plan is written onto the
// sender's encodings; the codecs a video transceiver may negotiate when its
// frames are encrypted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavru::media_room {

struct VideoLayer {
    std::string rid;
    double frameRate = 0;
    int64_t maxBitrate = 0;
    std::optional<int64_t> minBitrate;
    std::optional<std::string> scalabilityMode;
    std::optional<double> scale;  // resolution scale-down factor
    bool operator==(const VideoLayer&) const = default;
};

// One encoding of a video sender.
struct SenderEncoding {
    std::optional<std::string> rid;
    bool active = true;
    double scale = 1.0;
    double maxFrameRate = 0;
    int64_t maxBitrate = 0;
    int64_t minBitrate = 0;  // 0: none
    std::optional<std::string> scalabilityMode;
    bool operator==(const SenderEncoding&) const = default;
};

struct VideoLayerPlan {
    std::vector<VideoLayer> layers;
    VideoLayer main;             // what a sender with a single encoding gets
    bool appendMissing = false;  // a display share adds the layers the sender lacks

    // The sender's encodings, in order, with the plan applied.
    std::vector<SenderEncoding> writeEncodings(const std::vector<SenderEncoding>& current) const;
};

// The camera's plan: "q" 400,000, "h" 1,500,000 and "f" 4,000,000 bit/s, all
// at 30 fps; a single encoding gets "f".
VideoLayerPlan cameraPublishSettings();

// The encodings a camera of this capture size is published with, smallest
// first: "q" at 480 x 270 and "h" at 960 x 540 when smaller than the
// capture, then "f" at the capture size.
std::vector<SenderEncoding> cameraSimulcastEncodings(int captureWidth, int captureHeight);

// What a screen share is captured and published with, for one screen and
// one target height and frame rate.
struct SharePublishSettings {
    int width = 0;   // the screen's
    int height = 0;  // the screen's, its publish size
    double frameRate = 0;
    // The main layer "h" alone; the senders lacking it get it appended.
    VideoLayerPlan plan;
    // The small layer "q": worked out, never published.
    VideoLayer small;
    // The capture size asked for: the screen scaled down to the target,
    // each side even.
    int declaredWidth = 0;
    int declaredHeight = 0;
    std::string videoCodec;
};

// The target is the smaller of `targetHeight` and the screen's height; the
// bit rate follows the nearer of 720 and 1080 rows (720 on a tie) and the
// frame rate (above 30: the higher caps).
SharePublishSettings sharePublishSettings(int targetHeight, double frameRate, int screenWidth, int screenHeight);

// The codec capabilities (mime types, in order) that keep a video
// transceiver on codecs the frame cryptor covers: vp8, vp9, h264 and their
// companions (rtx, red, ulpfec, flexfec-03).
std::vector<std::string> coveredCodecsOnly(const std::vector<std::string>& mimeTypes);

}  // namespace kavru::media_room
