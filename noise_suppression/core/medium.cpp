#include "noise_suppression/core/medium.h"

#include "noise_suppression/core/fft960.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kHop = 480;
constexpr int kWindow = 960;
constexpr int kBins = 481;
// Minimum statistics: 8 sub-windows of 12 frames (about one second).
constexpr int kSubWindows = 8;
constexpr int kSubWindowFrames = 12;
constexpr float kSmoothing = 0.8f;  // of the periodogram, per frame
constexpr float kBias = 2.2f;       // minimum of the smoothed periodogram -> noise power
constexpr float kDecisionDirected = 0.98f;
constexpr float kGainFloor = 0.1f;  // -20 dB
constexpr float kNoiseFloor = 1e-6f;

}  // namespace

struct KavruMedium {
    alignas(64) float segment[kWindow];
    alignas(64) float spectrum[2 * 512];
    alignas(64) float timeOut[kWindow];
    const float* window;
    float analysisMemory[kHop];
    float synthesisMemory[kHop];
    float smoothed[kBins];
    float subMinimum[kBins];
    float minima[kSubWindows][kBins];
    float cleanPower[kBins];  // |G X|^2 of the previous frame
    int framesInSubWindow;
    int subWindowIndex;
    int frames;
    bool restarted;  // the first frame since a restart: no previous clean power
};

extern "C" int kavru_medium_frame_size(void) {
    return kHop;
}

extern "C" size_t kavru_medium_state_size(void) {
    return sizeof(KavruMedium);
}

extern "C" int kavru_medium_init(KavruMedium* s) {
    if (!s) {
        return -1;
    }
    kavru::ns::prepareFft960();
    std::memset(s, 0, sizeof *s);
    s->window = kavru::ns::window960();
    return 0;
}

extern "C" int kavru_medium_restart(KavruMedium* s) {
    if (!s) {
        return -1;
    }
    std::memset(s->analysisMemory, 0, sizeof s->analysisMemory);
    std::memset(s->synthesisMemory, 0, sizeof s->synthesisMemory);
    std::memset(s->cleanPower, 0, sizeof s->cleanPower);
    s->restarted = true;
    return 0;
}

extern "C" void kavru_medium_process_frame(KavruMedium* s, float* frame) {
    for (int n = 0; n < kHop; ++n) {
        s->segment[n] = s->analysisMemory[n] * s->window[n];
        s->segment[kHop + n] = frame[n] * s->window[kHop + n];
    }
    std::memcpy(s->analysisMemory, frame, sizeof s->analysisMemory);
    kavru::ns::fft960Forward(s->segment, s->spectrum);

    const float scale = 1.0f / kWindow;
    const bool first = s->frames == 0;
    const bool fresh = first || s->restarted;
    const bool estimated = s->frames >= kSubWindowFrames * kSubWindows;
    s->restarted = false;
    for (int k = 0; k < kBins; ++k) {
        const float re = s->spectrum[2 * k] * scale;
        const float im = s->spectrum[2 * k + 1] * scale;
        // A periodogram far beyond full scale (and one that overflowed) is
        // held at 1e12, so that one wild frame cannot leave an infinite
        // estimate behind.
        const float power = std::fmin(re * re + im * im, 1e12f);
        // Noise power: the bias-compensated minimum of the smoothed
        // periodogram over the last sub-windows and the current one.
        s->smoothed[k] = first ? power : kSmoothing * s->smoothed[k] + (1.0f - kSmoothing) * power;
        if (s->framesInSubWindow == 0 || s->smoothed[k] < s->subMinimum[k]) {
            s->subMinimum[k] = s->smoothed[k];
        }
        float minimum = s->subMinimum[k];
        const int stored = s->frames / kSubWindowFrames < kSubWindows ? s->frames / kSubWindowFrames : kSubWindows;
        for (int w = 0; w < stored; ++w) {
            minimum = s->minima[w][k] < minimum ? s->minima[w][k] : minimum;
        }
        float noise = kBias * minimum;
        noise = noise > kNoiseFloor ? noise : kNoiseFloor;

        const float posterior = power / noise;
        const float instant = posterior > 1.0f ? posterior - 1.0f : 0.0f;
        const float prior =
            fresh ? instant : kDecisionDirected * s->cleanPower[k] / noise + (1.0f - kDecisionDirected) * instant;
        float gain = prior / (1.0f + prior);
        gain = gain > kGainFloor ? gain : kGainFloor;
        if (!estimated) {
            gain = 1.0f;
        }
        s->cleanPower[k] = gain * gain * power;
        s->spectrum[2 * k] = re * gain;
        s->spectrum[2 * k + 1] = im * gain;
    }
    if (++s->framesInSubWindow == kSubWindowFrames) {
        std::memcpy(s->minima[s->subWindowIndex], s->subMinimum, sizeof s->subMinimum);
        s->subWindowIndex = (s->subWindowIndex + 1) % kSubWindows;
        s->framesInSubWindow = 0;
    }
    if (s->frames < kSubWindowFrames * kSubWindows) {
        ++s->frames;  // only its first second matters (it makes the estimate)
    }

    s->spectrum[1] = 0.0f;
    s->spectrum[2 * 480 + 1] = 0.0f;
    kavru::ns::fft960Inverse(s->spectrum, s->timeOut);
    for (int n = 0; n < kHop; ++n) {
        frame[n] = s->timeOut[n] * s->window[n] + s->synthesisMemory[n];
        s->synthesisMemory[n] = s->timeOut[kHop + n] * s->window[kHop + n];
    }
}
