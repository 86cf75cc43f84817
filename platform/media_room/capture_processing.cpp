/*
 * Runs the attached capture processors over each microphone frame in place. processFrame splits
 * the interleaved samples into one float plane per channel, lets the processors change those
 * planes in the order they were added, then rounds the result back into the same buffer. One mutex
 * covers the processor list and the planes for the whole frame, so addProcessor waits for a frame
 * in progress and must not be called from a processor's callbacks.
 */
#include "platform/media_room/capture_processing.h"

#include <algorithm>
#include <cmath>

namespace kavru::media_room {

namespace {

// One capture frame as the processors see it: per channel, planar floats.
class PlanarCaptureBuffer final : public platform::CaptureAudioBuffer {
public:
    PlanarCaptureBuffer(std::vector<std::vector<float>>& planes, int frames) : planes_(planes), frames_(frames) {}
    int channelCount() const override { return static_cast<int>(planes_.size()); }
    int frameCount() const override { return frames_; }
    float* channel(int index) override { return planes_[static_cast<std::size_t>(index)].data(); }

private:
    std::vector<std::vector<float>>& planes_;
    int frames_;
};

}  // namespace

void CaptureProcessing::addProcessor(platform::CaptureProcessor& processor) {
    std::lock_guard lock(mutex_);
    processors_.push_back(Attached{&processor});
}

void CaptureProcessing::processFrame(int16_t* samples, int frames, int channels, int rate) {
    std::lock_guard lock(mutex_);
    if (processors_.empty() || frames <= 0 || channels <= 0) return;
    planes_.resize(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        auto& plane = planes_[static_cast<std::size_t>(c)];
        plane.resize(static_cast<std::size_t>(frames));
        // With two channels, frame 3 of channel 1 is samples[7].
        for (int i = 0; i < frames; ++i) plane[static_cast<std::size_t>(i)] = samples[i * channels + c];
    }
    PlanarCaptureBuffer buffer(planes_, frames);
    for (Attached& attached : processors_) {
        if (attached.rate != rate || attached.channels != channels) {
            // A rate of 0 marks a processor not yet initialized, so release is called only between
            // two formats.
            if (attached.rate != 0) attached.processor->release();
            attached.processor->initialize(rate, channels);
            attached.rate = rate;
            attached.channels = channels;
        }
        attached.processor->process(buffer);
    }
    for (int c = 0; c < channels; ++c) {
        const auto& plane = planes_[static_cast<std::size_t>(c)];
        for (int i = 0; i < frames; ++i) {
            // NaN would pass through clamp unchanged and has no integer value, so non-finite
            // samples become silence; 40000.0 is cut to 32767.
            const float value =
                std::isfinite(plane[static_cast<std::size_t>(i)]) ? plane[static_cast<std::size_t>(i)] : 0;
            samples[i * channels + c] = static_cast<int16_t>(std::lround(std::clamp(value, -32768.0f, 32767.0f)));
        }
    }
}

CaptureProcessing& CaptureProcessing::installed() {
    // Made once, even when threads race here, and never deleted, so the installed pointer stays
    // valid until the process ends.
    static CaptureProcessing* processing = [] {
        auto* made = new CaptureProcessing();
        platform::CaptureHookSlot::process().install(made);
        return made;
    }();
    return *processing;
}

}  // namespace kavru::media_room
