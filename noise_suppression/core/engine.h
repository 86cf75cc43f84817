#pragma once
// The real-time noise-suppression engine: levels off, medium and high on
// 10-ms capture frames, switched with warm-up and crossfade, watched by a
// watchdog that falls back from high to medium, followed by an output gain
// with a peak limiter.

#include "noise_suppression/core/high.h"
#include "noise_suppression/core/medium.h"
#include "noise_suppression/core/ns_clock.h"
#include "noise_suppression/core/wideband.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

extern "C" {

/* The result of the high model's self-check. */
typedef struct KavruHighCheck {
    int32_t passed;
    int32_t burst_frames;
    double burst_mean_ms;
    int32_t paced_frames;
    int32_t paced_late;
    double paced_worst_ms;
    int32_t silent_frames;
    /* Frames on which the model's own output was not finite. */
    int32_t non_finite_frames;
    char build[80];
} KavruHighCheck;

int kavru_ns_load(void);
int kavru_ns_prepare_high(const uint8_t* weights, size_t length);
int kavru_ns_engine_build(char* dst, size_t capacity);
int kavru_ns_check_high(KavruHighCheck* result);
int kavru_ns_inject_guard_trip(int kind);
void kavru_ns_clear_fault(void);
int kavru_ns_set_level(int level);
int kavru_ns_running(void);
uint64_t kavru_ns_drops(int kind);
void kavru_ns_process(float* const* channels, int channel_count, int frames);
int kavru_ns_set_gain(double db);
double kavru_ns_gain(void);
uint64_t kavru_ns_frames_limited(void);
uint64_t kavru_ns_frames_skipped(void);
uint64_t kavru_ns_frames_filtered(int level);

}  // extern "C"

namespace kavru::ns {

enum FaultKind { kSlowFrame = 0, kBadSample = 1, kFailedFrame = 2 };

// One engine. The process uses one made on first use and never destroyed
// (the `kavru_ns_*` entry points); tests make their own.
class Engine {
public:
    explicit Engine(NsClock& clock);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& shared();

    int load();
    bool isLoaded() const { return loaded_.load(std::memory_order_acquire); }
    int prepareHigh(const uint8_t* weights, size_t length);
    int engineBuild(char* dst, size_t capacity) const;
    // `beforePaced`, when given, runs on the checking thread between the
    // burst and the paced run with the burst's mean (the paced run is what
    // real-time scheduling is for).
    int checkHigh(KavruHighCheck* result, const std::function<void(double burstMeanMs)>& beforePaced = {});
    int injectGuardTrip(int kind);
    void clearFault() { fault_.store(0); }
    int setLevel(int level);
    int running() const { return static_cast<int>(request_.load() & 3u); }
    uint64_t drops(int kind) const;
    void process(float* const* channels, int channelCount, int frames);
    int setGain(double db);
    double gain() const { return gainDb_.load(); }
    uint64_t framesLimited() const { return framesLimited_.load(); }
    uint64_t framesSkipped() const { return framesSkipped_.load(); }
    uint64_t framesFiltered(int level) const;

    // The model (or a private instance sharing its weights) run through the
    // fault hook; the self-check uses it too.
    // `modelFinite`, when given, tells whether the model's own output was
    // finite (before any armed fault changed it).
    int highFrame(KavruHigh* model, float* samples, bool* modelFinite = nullptr);

private:
    static constexpr int kNone = -1;
    static constexpr int kOff = 0, kMedium = 1, kHigh = 2;

    static constexpr int kRing = 2048;  // a power of two above the longest delay and a frame
    // How late a level's output is at this frame size, in samples.
    static int pathLatency(int level, int frames);
    void ringWrite(float* ring, const float* samples, int frames) const;
    void ringRead(const float* ring, int delay, float* samples, int frames) const;
    void startAfresh(int level);
    void bringIn(int level);
    void run(int level, int channel, float* samples, int frames);
    void runAt48k(int level, int channel, float* samples);
    void switchingFrame(float* const* channels, int count, int frames);
    void watchdog();
    void fallBack(int dropKind);
    void applyGain(float* const* channels, int count, int frames);
    std::atomic<uint64_t>& counterOf(int level) { return level == kHigh ? framesHigh_ : framesMedium_; }

    NsClock& clock_;

    // Shared with the control and check threads.
    std::atomic<uint32_t> request_{0};
    std::atomic<KavruHigh*> high_{nullptr};
    char build_[80] = {};
    std::mutex prepareLock_;
    std::once_flag loadOnce_;
    std::atomic<bool> loaded_{false};
    std::atomic<uint64_t> drops_[2] = {};
    std::atomic<uint64_t> framesMedium_{0}, framesHigh_{0}, framesSkipped_{0}, framesLimited_{0};
    std::atomic<uint64_t> fault_{0};
    std::atomic<int> faultKind_{0};
    std::atomic<float> gainDb_{0.0f};

    // Owned by the audio thread.
    KavruMedium* medium_[2] = {};
    WidebandState wide_[2][2] = {};  // [medium, high][channel]
    int current_ = kOff;
    int incoming_ = kNone;
    int filling_ = 0;
    int faded_ = 0;
    uint32_t setsSeen_ = 0;
    int startedChannels_ = 0;
    int startedFrames_ = 0;
    bool engineHeard_ = false;
    uint64_t clockFrames_ = 0;
    uint64_t lateAt_[5] = {};
    int lateCount_ = 0;
    uint64_t restartAt_[3] = {};
    int restartCount_ = 0;
    int highFrameWas_ = 0;
    bool highOutThisFrame_ = false;
    alignas(64) float incomingFrame_[2][480] = {};
    float lastHeard_[2] = {};
    alignas(64) float highIn_[480] = {};
    // The input of each channel, and medium's output held back to high's
    // latency; `ringAt_` is where this frame's first sample goes.
    alignas(64) float dry_[2][kRing] = {};
    alignas(64) float mediumLate_[2][kRing] = {};
    int ringAt_ = 0;
    int latency_ = 0;  // every level's output latency at the started frame size
    bool highFailedThisFrame_ = false;
    bool mediumFailed_ = false;
    alignas(64) float highOut_[480] = {};
    float gainDbSeen_ = 0.0f;
    float gainTarget_ = 1.0f;
    float gainHeard_ = 1.0f;
    float limitLevel_ = 0.0f;
};

// Whether every one of `frames` samples is finite.
bool allFinite(const float* samples, int frames);

// The self-check's passing rule.
bool highCheckPasses(int pacedLate, double burstMeanMs, int nonFiniteFrames = 0);

}  // namespace kavru::ns
