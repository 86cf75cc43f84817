// The microphone's post-processing adapter: the processors that attach to
// the capture hook (noise suppression) get every 10 ms frame of the
// microphone, per channel, as float samples in 16-bit scale, on the
// streaming thread, and change it in place.
#pragma once

#include "platform/audio_capture/capture_hook.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace kavru::media_room {

// Capture reaches the processors at this rate, in frames of this length.
inline constexpr int kCaptureRate = 48'000;
inline constexpr int kCaptureFrame = 480;

class CaptureProcessing final : public platform::CapturePostProcessing {
public:
    // Any thread; the processor must outlive the adapter.
    void addProcessor(platform::CaptureProcessor& processor) override;
    // The streaming thread: runs every processor over `frames` interleaved
    // 16-bit samples per channel, in place (results clamped to 16 bits).
    void processFrame(int16_t* samples, int frames, int channels, int rate);

    // The process's adapter, installed in the process's capture hook slot
    // on first use.
    static CaptureProcessing& installed();

private:
    struct Attached {
        platform::CaptureProcessor* processor;
        int rate = 0;
        int channels = 0;
    };
    std::mutex mutex_;
    std::vector<Attached> processors_;
    std::vector<std::vector<float>> planes_;
};

}  // namespace kavru::media_room
