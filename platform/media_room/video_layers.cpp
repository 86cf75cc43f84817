#include "platform/media_room/video_layers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace kavru::media_room {

namespace {

SenderEncoding applyVideoLayer(const VideoLayer& layer, SenderEncoding encoding) {
    encoding.active = true;
    if (layer.scale) encoding.scale = *layer.scale;
    encoding.maxFrameRate = layer.frameRate;
    encoding.maxBitrate = layer.maxBitrate;
    if (layer.minBitrate) encoding.minBitrate = *layer.minBitrate;
    if (layer.scalabilityMode) encoding.scalabilityMode = layer.scalabilityMode;
    return encoding;
}

std::string lowerMimeType(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::vector<SenderEncoding> VideoLayerPlan::writeEncodings(const std::vector<SenderEncoding>& current) const {
    if (current.size() == 1) return {applyVideoLayer(main, current.front())};
    std::vector<SenderEncoding> out;
    std::vector<std::string> met;
    for (const SenderEncoding& encoding : current) {
        const auto layer = std::find_if(layers.begin(), layers.end(),
                                        [&](const VideoLayer& l) { return encoding.rid && l.rid == *encoding.rid; });
        if (layer == layers.end()) {
            out.push_back(encoding);
            continue;
        }
        out.push_back(applyVideoLayer(*layer, encoding));
        met.push_back(layer->rid);
    }
    if (!appendMissing) return out;
    for (const VideoLayer& layer : layers) {
        if (std::find(met.begin(), met.end(), layer.rid) != met.end()) continue;
        SenderEncoding added;
        added.rid = layer.rid;
        added.scale = layer.scale.value_or(1.0);
        added.maxFrameRate = layer.frameRate;
        added.maxBitrate = layer.maxBitrate;
        added.minBitrate = layer.minBitrate.value_or(0);
        added.scalabilityMode = layer.scalabilityMode;
        out.push_back(added);
    }
    return out;
}

VideoLayerPlan cameraPublishSettings() {
    VideoLayerPlan plan;
    plan.layers = {{"q", 30, 400'000, {}, {}, {}}, {"h", 30, 1'500'000, {}, {}, {}}, {"f", 30, 4'000'000, {}, {}, {}}};
    plan.main = plan.layers.back();
    return plan;
}

std::vector<SenderEncoding> cameraSimulcastEncodings(int captureWidth, int captureHeight) {
    struct Preset {
        const char* rid;
        int width;
        int height;
        int64_t maxBitrate;
    };
    static constexpr Preset presets[] = {{"q", 480, 270, 400'000}, {"h", 960, 540, 1'500'000}};
    std::vector<SenderEncoding> out;
    for (const Preset& p : presets) {
        if (p.width >= captureWidth || p.height >= captureHeight) continue;
        SenderEncoding e;
        e.rid = p.rid;
        e.scale = static_cast<double>(captureHeight) / p.height;
        e.maxFrameRate = 30;
        e.maxBitrate = p.maxBitrate;
        out.push_back(e);
    }
    SenderEncoding full;
    full.rid = "f";
    full.maxFrameRate = 30;
    full.maxBitrate = 4'000'000;
    out.push_back(full);
    return out;
}

SharePublishSettings sharePublishSettings(int targetHeight, double frameRate, int screenWidth, int screenHeight) {
    SharePublishSettings out;
    out.width = screenWidth;
    out.height = screenHeight;
    out.frameRate = frameRate;
    const int publishSize = screenHeight;
    const int target = std::min(targetHeight, publishSize);
    const int row = std::abs(target - 720) <= std::abs(target - 1080) ? 720 : 1080;
    const double scale = target > 0 ? std::max(1.0, static_cast<double>(publishSize) / target) : 1.0;
    int64_t maxBitrate = 0;
    if (frameRate <= 30)
        maxBitrate = row == 720 ? 5'000'000 : 8'000'000;
    else
        maxBitrate = row == 720 ? 7'500'000 : 12'000'000;
    const VideoLayer main{"h", frameRate, maxBitrate, maxBitrate / 20, std::string("L1T1"), scale};
    out.plan.layers = {main};
    out.plan.main = main;
    out.plan.appendMissing = true;
    out.small = VideoLayer{
        "q",          std::min(frameRate, 15.0), 300'000,
        std::nullopt, std::string("L1T1"),       std::max(static_cast<double>(publishSize) / 360, 2 * scale)};
    const auto declared = [scale](int side) {
        const long rounded = std::lround(side / scale);
        return static_cast<int>(rounded + (rounded & 1));
    };
    out.declaredWidth = declared(screenWidth);
    out.declaredHeight = declared(screenHeight);
    out.videoCodec = "vp9";
    return out;
}

std::vector<std::string> coveredCodecsOnly(const std::vector<std::string>& mimeTypes) {
    static const std::vector<std::string> codecs = {"vp8", "vp9", "h264"};
    static const std::vector<std::string> companions = {"video/rtx", "video/red", "video/ulpfec", "video/flexfec-03"};
    std::vector<std::string> out;
    for (const std::string& mime : mimeTypes) {
        const std::string lower = lowerMimeType(mime);
        const std::string codec = lower.rfind("video/", 0) == 0 ? lower.substr(6) : lower;
        if (std::find(codecs.begin(), codecs.end(), codec) != codecs.end() ||
            std::find(companions.begin(), companions.end(), lower) != companions.end())
            out.push_back(mime);
    }
    return out;
}

}  // namespace kavru::media_room
