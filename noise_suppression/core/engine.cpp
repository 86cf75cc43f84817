/*
 * Filters audio frames in place at one of three levels (off, medium, high), then applies a gain
 * with a peak limiter. Control calls only leave requests in atomics; process picks them up at the
 * next frame and owns the filter states, delay rings and crossfade. A level change runs the old
 * and the new level side by side until the new one has warmed up, then fades between them. A
 * watchdog looks at each accepted frame afterwards and may restart high or request medium in its
 * place. Until load has succeeded, process leaves the audio untouched.
 */
#include "noise_suppression/core/engine.h"

#include "noise_suppression/core/denormals.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace kavru::ns {

namespace {

constexpr float kCeiling = 29204.0f;  // 1 dB below full scale, rounded down
constexpr double kLateMs = 5.0;

class SteadyClock final : public NsClock {
public:
    // A monotonic clock, so changes to the system time cannot make a frame look late.
    double nowMs() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration<double, std::milli>(now).count();
    }
    void spinUntil(double ms) override {
        while (nowMs() < ms) {}
    }
    void sleepUntil(double ms) override {
        const double left = ms - nowMs();
        if (left > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
        }
    }
};

// Up to 48 kHz and back delays a frame by 47 samples at every rate the
// resampler takes.
constexpr int kResamplingDelay = 47;

// Number of frames a new level runs unheard before its fade begins.
int warmUpOf(int level) {
    return level == 1 ? 2 : level == 2 ? 3 : 0;
}

// Keeps the newest N frame numbers, oldest first. Once the window is full each new entry pushes
// out window[0], so last minus first tells how closely the last N events followed each other.
template <size_t N>
void remember(uint64_t (&window)[N], int& count, uint64_t frame) {
    if (count == static_cast<int>(N)) {
        for (size_t i = 1; i < N; ++i) {
            window[i - 1] = window[i];
        }
        window[N - 1] = frame;
    } else {
        window[count++] = frame;
    }
}

// Replaces every sample that is not a number or infinite by 0.
void zeroNonFinite(float* samples, int frames) {
    for (int i = 0; i < frames; ++i) {
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
        }
    }
}

}  // namespace

bool allFinite(const float* samples, int frames) {
    for (int i = 0; i < frames; ++i) {
        if (!std::isfinite(samples[i])) {
            return false;
        }
    }
    return true;
}

NsClock& NsClock::steady() {
    static SteadyClock clock;
    return clock;
}

// The burst limit of 2.5 ms is a mean over all burst frames, while a single late paced frame is
// enough to fail.
bool highCheckPasses(int pacedLate, double burstMeanMs, int nonFiniteFrames) {
    return pacedLate == 0 && burstMeanMs <= 2.5 && nonFiniteFrames == 0;
}

Engine::Engine(NsClock& clock) : clock_(clock) {}

Engine::~Engine() {
    kavru_high_destroy(high_.load());
    for (KavruMedium* state : medium_) {
        std::free(state);
    }
}

Engine& Engine::shared() {
    // Allocated once and not deleted, so an audio thread still inside process at exit does not
    // lose its engine.
    static Engine* const engine = new Engine(NsClock::steady());
    return *engine;
}

int Engine::load() {
    // The attempt is made once: after a failure later calls return 0 without trying again. States
    // allocated before the failure stay in medium_ for the destructor to free.
    std::call_once(loadOnce_, [this] {
        if (kavru_medium_frame_size() != 480) {
            return;
        }
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up to
        // 64: 100 bytes become 128.
        const size_t size = (kavru_medium_state_size() + 63) & ~static_cast<size_t>(63);
        for (KavruMedium*& state : medium_) {
            state = static_cast<KavruMedium*>(std::aligned_alloc(64, size));
            if (!state || kavru_medium_init(state) != 0) {
                return;
            }
        }
        kavru_ns_wideband_init();
        loaded_.store(true);
    });
    return loaded_.load() ? 1 : 0;
}

int Engine::prepareHigh(const uint8_t* weights, size_t length) {
    std::lock_guard lock(prepareLock_);
    // The first model installed stays for good; further calls succeed without looking at their
    // weights. After a failed creation high_ is still null, so a later call can try again.
    if (high_.load()) {
        return 0;
    }
    KavruHigh* model = nullptr;
    const int created = kavru_high_create(weights, length, &model);
    if (created != 0) {
        return created;
    }
    kavru_high_identity(weights, length, build_, sizeof build_);
    // Published last, with release order: a thread that sees the model through an acquire load
    // also sees the finished build_.
    high_.store(model, std::memory_order_release);
    return 0;
}

int Engine::engineBuild(char* dst, size_t capacity) const {
    if (!dst || capacity < sizeof build_ || !high_.load(std::memory_order_acquire)) {
        return -1;
    }
    std::memcpy(dst, build_, sizeof build_);
    return 0;
}

// Makes the next calls of highFrame misbehave so the watchdog can be exercised. Five slow frames
// and three failures are just the counts at which it gives up on high. The kind is stored before
// the count, so a thread that sees the new count does not use the old kind.
int Engine::injectGuardTrip(int kind) {
    if (kind < 0 || kind > 2) {
        return -1;
    }
    faultKind_.store(kind);
    fault_.store(kind == kSlowFrame ? 5 : 3);
    return 0;
}

int Engine::setLevel(int level) {
    if (level < 0 || level > 2) {
        return -1;
    }
    if (level == kHigh && !high_.load(std::memory_order_acquire)) {
        level = kMedium;
    }
    uint32_t word = request_.load();
    // The low two bits hold the level and the rest counts requests. From 0, asking for level 2
    // gives 6 (level 2, count 1), and asking again gives 10 (level 2, count 2). Repeating a level
    // is therefore a new request too, which restarts it. The loop retries when another thread,
    // such as the watchdog's, changed the word in between.
    while (!request_.compare_exchange_weak(word, (word & ~3u) + static_cast<uint32_t>(level) + 4u)) {}
    return level;
}

uint64_t Engine::drops(int kind) const {
    return kind == 0 || kind == 1 ? drops_[kind].load() : 0;
}

uint64_t Engine::framesFiltered(int level) const {
    return level == kMedium ? framesMedium_.load() : level == kHigh ? framesHigh_.load() : 0;
}

int Engine::setGain(double db) {
    // Written as a negated range so that NaN, which fails both comparisons, is rejected as well.
    if (!(db >= 0.0 && db <= 12.0)) {
        return -1;
    }
    gainDb_.store(static_cast<float>(db));
    return 0;
}

// Runs the model on 480 samples in place. modelFinite, if given, judges the model's own output,
// before an injected fault can spoil it.
int Engine::highFrame(KavruHigh* model, float* samples, bool* modelFinite) {
    int result = kavru_high_process(model, samples, samples);
    if (modelFinite) {
        *modelFinite = allFinite(samples, 480);
    }
    uint64_t word = fault_.load();
    bool fires = false;
    while (word != 0) {
        // The upper half counts calls to let pass and the lower half calls to spoil: with 2 above
        // and 3 below, two calls run normally and the next three fire. The exchange takes exactly
        // one step per call, even when the audio thread and the self-check run at once.
        const uint64_t upper = word >> 32;
        const uint64_t lower = word & 0xffffffffu;
        const uint64_t next = upper != 0 ? word - (uint64_t{1} << 32) : word - 1;
        if (fault_.compare_exchange_weak(word, next)) {
            fires = upper == 0 && lower > 0;
            break;
        }
    }
    if (fires) {
        switch (faultKind_.load()) {
        case kSlowFrame:
            // 12 ms of spinning exceeds kLateMs, so the frame counts as late whatever the model
            // itself took.
            clock_.spinUntil(clock_.nowMs() + 12.0);
            break;
        case kBadSample:
            samples[240] = std::numeric_limits<float>::quiet_NaN();
            break;
        default:
            result = -1;
            break;
        }
    }
    return result;
}

void Engine::startAfresh(int level) {
    if (level == kMedium) {
        // The noise estimate carries over: relearning it from speech would
        // hold the speech down until the next pause.
        for (KavruMedium* state : medium_) {
            kavru_medium_restart(state);
        }
        widebandClear(wide_[0][0]);
        widebandClear(wide_[0][1]);
        std::memset(mediumLate_, 0, sizeof mediumLate_);
    } else if (level == kHigh) {
        if (KavruHigh* model = high_.load(std::memory_order_acquire)) {
            kavru_high_reset(model);
        }
        widebandClear(wide_[1][0]);
        widebandClear(wide_[1][1]);
    }
}

// Delay in samples at the caller's rate. A frame of 480 gives 480 for medium and 1440 for high; a
// frame of 160 gives 207 and 527, both including the resampler's 47.
int Engine::pathLatency(int level, int frames) {
    const int resampling = frames == 480 ? 0 : kResamplingDelay;
    // Medium's overlap-add holds one frame back; high filters the spectrum
    // of two frames earlier besides.
    return level == kMedium ? frames + resampling : level == kHigh ? 3 * frames + resampling : 0;
}

// Writes at ringAt_, which process moves on only at the end of a frame, so all reads and writes of
// one frame share the same position. Masking requires kRing to be a power of two, and the ring
// must hold the longest delay plus a frame: 1440 + 480 = 1920 samples for frames of 480.
void Engine::ringWrite(float* ring, const float* samples, int frames) const {
    for (int j = 0; j < frames; ++j) {
        ring[(ringAt_ + j) & (kRing - 1)] = samples[j];
    }
}

void Engine::ringRead(const float* ring, int delay, float* samples, int frames) const {
    for (int j = 0; j < frames; ++j) {
        // The mask also wraps positions before the start of the ring round to its end.
        samples[j] = ring[(ringAt_ + j - delay) & (kRing - 1)];
    }
}

// Starts a level beside the current one. latency_ and startedFrames_ must already describe this
// frame, as the extra warm-up is computed from them: with high installed and 480 samples, (1440 -
// 480) / 480 = 2 is added to medium's 2, giving 4.
void Engine::bringIn(int level) {
    incoming_ = level;
    startAfresh(level);
    filling_ = warmUpOf(level);
    if (level == kMedium && startedFrames_ > 0) {
        // Held back to high's latency, medium's first frames come out that
        // much later too (two frames at every rate).
        filling_ += (latency_ - pathLatency(kMedium, startedFrames_)) / startedFrames_;
    }
    faded_ = 0;
}

void Engine::runAt48k(int level, int channel, float* samples) {
    if (level == kMedium) {
        kavru_medium_process_frame(medium_[channel], samples);
        if (!allFinite(samples, 480)) {
            // Whatever made this frame overflow must not stay in the
            // estimate: the channel's state starts anew and the frame passes
            // unfiltered (see run).
            kavru_medium_init(medium_[channel]);
            // Zeros keep the overflow out of the resampler that reads this buffer next.
            std::memset(samples, 0, 480 * sizeof(float));
            mediumFailed_ = true;
        }
        return;
    }
    KavruHigh* model = high_.load(std::memory_order_acquire);
    if (!model) {
        return;
    }
    // Kept at the original scale so a failed call can be undone. The model works on samples of
    // about +-1, the engine on the 16-bit range.
    std::memcpy(highIn_, samples, sizeof highIn_);
    for (int i = 0; i < 480; ++i) {
        samples[i] *= 1.0f / 32768.0f;
    }
    const double started = clock_.nowMs();
    const int result = highFrame(model, samples);
    const double took = clock_.nowMs() - started;
    // Failure is tested before lateness, so a frame that is both counts as failed. A positive
    // result is accepted like 0.
    if (result < 0 || !allFinite(samples, 480)) {
        std::memcpy(samples, highIn_, sizeof highIn_);
        highFrameWas_ = 2;
        highFailedThisFrame_ = true;
        return;
    }
    for (int i = 0; i < 480; ++i) {
        samples[i] *= 32768.0f;
    }
    if (took > kLateMs) {
        highFrameWas_ = 1;
    }
}

// Every level's output leaves `latency_` samples after its input, so that
// a crossfade mixes the same moment of speech from both levels and a switch
// neither repeats nor skips any: off is the input that long ago, medium is
// held back by what it lacks of high's latency, high needs nothing.
void Engine::run(int level, int channel, float* samples, int frames) {
    if (!samples) {
        return;
    }
    if (level == kOff) {
        ringRead(dry_[channel], latency_, samples, frames);
        return;
    }
    // High filters the first channel only; the second gets a copy of that output. If the first
    // channel was null or the model failed, the second passes its own input, delayed as high would
    // be. Channel 0 must therefore run first.
    if (level == kHigh && channel > 0) {
        if (highOutThisFrame_ && !highFailedThisFrame_) {
            std::memcpy(samples, highOut_, static_cast<size_t>(frames) * sizeof(float));
        } else {
            ringRead(dry_[channel], pathLatency(kHigh, frames), samples, frames);
        }
        return;
    }
    // Medium and high have separate resampler histories, because both run during a crossfade.
    WidebandState& wide = wide_[level == kHigh ? 1 : 0][channel];
    if (frames == 480) {
        runAt48k(level, channel, samples);
    } else {
        kavru_ns_wideband_up(&wide, frames, samples, wide.work);
        runAt48k(level, channel, wide.work);
        kavru_ns_wideband_down(&wide, frames, wide.work, samples);
    }
    if (level == kHigh) {
        // A failed frame passes the input, as late as high would have been.
        if (highFailedThisFrame_) {
            ringRead(dry_[channel], pathLatency(kHigh, frames), samples, frames);
        }
        std::memcpy(highOut_, samples, static_cast<size_t>(frames) * sizeof(float));
        highOutThisFrame_ = true;
        return;
    }
    if (mediumFailed_) {
        mediumFailed_ = false;
        ringRead(dry_[channel], pathLatency(kMedium, frames), samples, frames);
    }
    // Zero until high is installed; after that 1440 - 480 = 960 samples for frames of 480.
    const int holdBack = latency_ - pathLatency(kMedium, frames);
    if (holdBack > 0) {
        ringWrite(mediumLate_[channel], samples, frames);
        ringRead(mediumLate_[channel], holdBack, samples, frames);
    }
}

// Runs both levels on the same input, each with its own buffer. While the new level fills, only
// the old one is heard. current_ and incoming_ must not be the same filter, since its single state
// would then advance twice per frame.
void Engine::switchingFrame(float* const* channels, int count, int frames) {
    for (int c = 0; c < count; ++c) {
        float* samples = channels[c];
        if (!samples) {
            continue;
        }
        float* copy = incomingFrame_[c];
        std::memcpy(copy, samples, static_cast<size_t>(frames) * sizeof(float));
        run(current_, c, samples, frames);
        run(incoming_, c, copy, frames);
        if (filling_ == 0) {
            const float span = 2.0f * static_cast<float>(frames);
            for (int j = 0; j < frames; ++j) {
                // The fade spans two frames. With 480 samples the weight climbs from 1/960 to
                // 480/960 in the first and ends at exactly 1 in the second, so dropping the old
                // level afterwards makes no step.
                const float w = static_cast<float>(faded_ * frames + j + 1) / span;
                samples[j] = samples[j] + (copy[j] - samples[j]) * w;
            }
        }
    }
    if (current_ == kMedium || current_ == kHigh) {
        counterOf(current_).fetch_add(1);
    }
    if (incoming_ == kMedium || incoming_ == kHigh) {
        counterOf(incoming_).fetch_add(1);
    }
    if (filling_ > 0) {
        --filling_;
    } else if (++faded_ == 2) {
        current_ = incoming_;
        incoming_ = kNone;
    }
}

// Asks for medium on the engine's own behalf: adding 5 means one more request and level 1, so 6
// becomes 9. If a caller has meanwhile chosen another level, the loop ends and neither the request
// nor the drop count changes.
void Engine::fallBack(int dropKind) {
    uint32_t word = request_.load();
    while ((word & 3u) == kHigh) {
        if (request_.compare_exchange_weak(word, (word & ~3u) + 5u)) {
            drops_[dropKind].fetch_add(1);
            return;
        }
    }
}

// Judges high after the frame is finished, so its decisions take effect from the next one.
// highFrameWas_ is 0 for a good frame, 1 for a late one and 2 for a failed one.
void Engine::watchdog() {
    const int was = highFrameWas_;
    highFrameWas_ = 0;
    if (was == 1) {
        remember(lateAt_, lateCount_, clockFrames_);
        // Five late frames within 200 give up on high: late at frames 1, 50, 100, 150 and 200
        // differ by 199 and trip it, while 201 as the last would not.
        if (lateCount_ == 5 && lateAt_[4] - lateAt_[0] <= 199) {
            fallBack(0);
        }
    } else if (was == 2) {
        remember(restartAt_, restartCount_, clockFrames_);
        const bool tooOften = restartCount_ == 3 && restartAt_[2] - restartAt_[0] < 6000;
        if (incoming_ == kHigh) {
            if (tooOften) {
                incoming_ = kNone;
                fallBack(1);
            } else {
                bringIn(kHigh);
            }
        } else if (current_ == kHigh) {
            // High cannot go on from a failed state, so off takes over while it warms up again.
            // Both have the same latency here, so the change does not shift the sound.
            current_ = kOff;
            if (tooOften) {
                fallBack(1);
            } else if (incoming_ == kNone) {
                bringIn(kHigh);
            }
        } else if (tooOften) {
            fallBack(1);
        }
    }
}

void Engine::process(float* const* channels, int channelCount, int frames) {
    if (channelCount < 1 || !channels || !loaded_.load(std::memory_order_acquire)) {
        return;
    }
    FlushDenormals flush;
    // One bad sample from the device would otherwise stay in the levels'
    // state for good.
    for (int c = 0; c < channelCount; ++c) {
        if (channels[c] && frames > 0) {
            zeroNonFinite(channels[c], frames);
        }
    }
    // Read once, so that level and request count belong together for the whole frame.
    const uint32_t word = request_.load();
    const int requested = static_cast<int>(word & 3u);
    const uint32_t requests = word >> 2;

    if (frames != 480 && !kavru_ns_wideband_takes(frames)) {
        if (requested != kOff || current_ != kOff || incoming_ != kNone) {
            framesSkipped_.fetch_add(1);
        }
        // Recording the refused size makes the next accepted frame a format change, which clears
        // the delay lines. Clearing engineHeard_ keeps that frame from ramping up from an outdated
        // sample.
        startedFrames_ = frames;
        engineHeard_ = false;
        applyGain(channels, channelCount, frames);
        return;
    }

    ++clockFrames_;
    highOutThisFrame_ = false;
    highFailedThisFrame_ = false;
    // Two channels at most are filtered and delayed; further ones get only the clean-up above and
    // the gain.
    const int count = channelCount < 2 ? channelCount : 2;
    int declick = 0;
    bool produced = false;
    const bool formatChanged = count != startedChannels_ || frames != startedFrames_;
    const int latency = pathLatency(high_.load(std::memory_order_acquire) ? kHigh : kMedium, frames);

    if (formatChanged) {
        // The delay lines hold another rate or channel: they start silent.
        std::memset(dry_, 0, sizeof dry_);
        std::memset(mediumLate_, 0, sizeof mediumLate_);
        ringAt_ = 0;
    } else if (latency != latency_) {
        // High was installed: from now on every level is as late as high.
        // The step is ramped like a format change.
        std::memset(mediumLate_, 0, sizeof mediumLate_);
        declick = engineHeard_ ? count : 0;
    }
    latency_ = latency;
    // Must come before any level runs: off and failed frames take their output from this ring, and
    // the buffers are overwritten in place.
    for (int c = 0; c < count; ++c) {
        if (channels[c]) {
            ringWrite(dry_[c], channels[c], frames);
        }
    }

    if (formatChanged) {
        // Without a newer request, a level that was still being brought in wins over the one it
        // was replacing.
        int restart = incoming_ != kNone ? incoming_ : current_;
        if (requests != setsSeen_) {
            restart = requested;
            setsSeen_ = requests;
            lateCount_ = 0;
            restartCount_ = 0;
        }
        current_ = kOff;
        incoming_ = kNone;
        // Read before startedChannels_ is overwritten, because only channels heard before have a
        // last sample to ramp from. Going from one channel to two ramps just the first.
        declick = engineHeard_ ? startedChannels_ : 0;
        startedChannels_ = count;
        startedFrames_ = frames;
        if (restart != kOff) {
            bringIn(restart);
        }
        if (incoming_ != kNone) {
            produced = true;
            switchingFrame(channels, count, frames);
        }
    } else if (requests == setsSeen_) {
        if (incoming_ != kNone) {
            produced = true;
            switchingFrame(channels, count, frames);
        } else if (current_ != kOff) {
            for (int c = 0; c < count; ++c) {
                run(current_, c, channels[c], frames);
            }
            counterOf(current_).fetch_add(1);
            produced = true;
        }
    } else {
        setsSeen_ = requests;
        lateCount_ = 0;
        restartCount_ = 0;
        if (requested == kOff && current_ == kOff) {
            // Nothing runs; a level still warming up is not wanted any more.
            incoming_ = kNone;
        } else {
            // A repeated level has one state and cannot fade into itself, so off bridges the gap
            // while it restarts.
            if (requested == current_) {
                current_ = kOff;
            }
            bringIn(requested);
            produced = true;
            switchingFrame(channels, count, frames);
        }
    }
    // Off still has to run, as the input must come out latency_ samples late.
    if (!produced) {
        for (int c = 0; c < count; ++c) {
            run(kOff, c, channels[c], frames);
        }
    }

    watchdog();

    for (int c = 0; c < declick && c < count; ++c) {
        float* samples = channels[c];
        if (!samples) {
            continue;
        }
        const float last = lastHeard_[c];
        for (int j = 0; j < frames; ++j) {
            // Moves from the last sample heard to the new signal over one frame, reaching it fully
            // at the last sample. lastHeard_ is taken before the gain, so the gain is not applied
            // to it twice.
            samples[j] = last + (samples[j] - last) * static_cast<float>(j + 1) / static_cast<float>(frames);
        }
    }
    for (int c = 0; c < count; ++c) {
        if (channels[c]) {
            lastHeard_[c] = channels[c][frames - 1];
        }
    }
    // Every accepted frame is heard: even off is the input `latency_` late.
    engineHeard_ = true;
    ringAt_ = (ringAt_ + frames) & (kRing - 1);
    applyGain(channels, channelCount, frames);
}

// Ramps the gain over one frame and limits peaks with one envelope for all channels, so they are
// turned down together and keep their balance.
void Engine::applyGain(float* const* channels, int count, int frames) {
    const float db = gainDb_.load(std::memory_order_relaxed);
    if (db != gainDbSeen_ || std::isnan(db) || std::isnan(gainDbSeen_)) {
        gainDbSeen_ = db;
        gainTarget_ = std::pow(10.0f, db / 20.0f);
    }
    // At a settled gain of 1 the samples stay untouched, limiter included, even if they exceed the
    // ceiling.
    if (frames <= 0 || (gainHeard_ == 1.0f && gainTarget_ == 1.0f)) {
        limitLevel_ = 0.0f;
        return;
    }
    // The envelope falls with a time constant of ten frames, to about 0.905 of its value after
    // one.
    const float release = std::exp(-1.0f / (10.0f * static_cast<float>(frames)));
    const float step = (gainTarget_ - gainHeard_) / static_cast<float>(frames);
    float envelope = limitLevel_;
    bool limited = false;
    for (int i = 0; i < frames; ++i) {
        const float f = gainHeard_ + step * static_cast<float>(i + 1);
        float peak = 0.0f;
        for (int c = 0; c < count; ++c) {
            if (channels[c]) {
                const float v = std::fabs(channels[c][i] * f);
                peak = v > peak ? v : peak;
            }
        }
        const float decayed = envelope * release;
        // Rises at once with a peak and falls slowly, so samples following a loud one stay reduced
        // for a while.
        envelope = peak > decayed ? peak : decayed;
        if (envelope > kCeiling) {
            // Rounding must not carry a peak past the ceiling.
            const float factor = kCeiling / envelope * f;
            limited = true;
            for (int c = 0; c < count; ++c) {
                if (channels[c]) {
                    const float v = channels[c][i] * factor;
                    channels[c][i] = v > kCeiling ? kCeiling : (v < -kCeiling ? -kCeiling : v);
                }
            }
        } else {
            for (int c = 0; c < count; ++c) {
                if (channels[c]) {
                    channels[c][i] *= f;
                }
            }
        }
    }
    limitLevel_ = envelope;
    gainHeard_ = gainTarget_;
    if (limited) {
        framesLimited_.fetch_add(1);
    }
}

}  // namespace kavru::ns

using kavru::ns::Engine;

extern "C" {

// The C functions all act on the one shared engine, so callers in a process share its level, gain
// and counters.
int kavru_ns_load(void) {
    return Engine::shared().load();
}
int kavru_ns_prepare_high(const uint8_t* weights, size_t length) {
    return Engine::shared().prepareHigh(weights, length);
}
int kavru_ns_engine_build(char* dst, size_t capacity) {
    return Engine::shared().engineBuild(dst, capacity);
}
int kavru_ns_check_high(KavruHighCheck* result) {
    return Engine::shared().checkHigh(result);
}
int kavru_ns_inject_guard_trip(int kind) {
    return Engine::shared().injectGuardTrip(kind);
}
void kavru_ns_clear_fault(void) {
    Engine::shared().clearFault();
}
int kavru_ns_set_level(int level) {
    return Engine::shared().setLevel(level);
}
int kavru_ns_running(void) {
    return Engine::shared().running();
}
uint64_t kavru_ns_drops(int kind) {
    return Engine::shared().drops(kind);
}
void kavru_ns_process(float* const* channels, int channel_count, int frames) {
    Engine::shared().process(channels, channel_count, frames);
}
int kavru_ns_set_gain(double db) {
    return Engine::shared().setGain(db);
}
double kavru_ns_gain(void) {
    return Engine::shared().gain();
}
uint64_t kavru_ns_frames_limited(void) {
    return Engine::shared().framesLimited();
}
uint64_t kavru_ns_frames_skipped(void) {
    return Engine::shared().framesSkipped();
}
uint64_t kavru_ns_frames_filtered(int level) {
    return Engine::shared().framesFiltered(level);
}

}  // extern "C"
