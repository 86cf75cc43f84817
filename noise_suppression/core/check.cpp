// The high model's self-check: a private instance on a synthetic voice-like
// signal, 1000 frames back to back, then 400 frames paced at 10 ms.
#include "noise_suppression/core/engine.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

namespace kavru::ns {

namespace {

constexpr int kBurstFrames = 1000;
constexpr int kPacedFrames = 400;
constexpr double kPeriodMs = 10.0;

// Harmonics on a wandering pitch with a syllable envelope and a little
// noise; the same sequence in every check.
class CheckSignal {
public:
    void next(float* frame) {
        constexpr double kTwoPi = 2 * M_PI;
        for (int i = 0; i < 480; ++i, ++sample_) {
            const double t = static_cast<double>(sample_) / 48000.0;
            const double f = 140.0 + 30.0 * std::sin(kTwoPi * 0.7 * t) + 10.0 * std::sin(kTwoPi * 3.1 * t);
            phase_ += kTwoPi * f / 48000.0;
            if (phase_ > kTwoPi) {
                phase_ -= kTwoPi;
            }
            double tone = 0.0;
            for (int k = 1; k <= 20; ++k) {
                tone += std::sin(k * phase_) / k;
            }
            const double envelope = 0.6 + 0.4 * std::sin(kTwoPi * 4.0 * t);
            state_ = state_ * 1664525u + 1013904223u;
            const double noise = static_cast<double>(state_ >> 8) * 0x1p-23 - 1.0;
            frame[i] = static_cast<float>(0.12 * envelope * tone + 0.03 * noise);
        }
    }

private:
    uint64_t sample_ = 0;
    double phase_ = 0.0;
    uint32_t state_ = 0x2545F491u;
};

}  // namespace

int Engine::checkHigh(KavruHighCheck* result) {
    KavruHigh* installed = high_.load(std::memory_order_acquire);
    if (!result || !installed) {
        return -1;
    }
    KavruHigh* model = nullptr;
    const int created = kavru_high_create_sharing(installed, &model);
    if (created != 0) {
        return created;
    }
    const unsigned savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u);

    CheckSignal signal;
    float frame[480];
    int silent = 0;
    double burstTotal = 0.0;
    for (int k = 0; k < kBurstFrames; ++k) {
        signal.next(frame);
        const double started = clock_.nowMs();
        const int r = highFrame(model, frame);
        burstTotal += clock_.nowMs() - started;
        silent += r == 1;
    }
    int late = 0;
    double worst = 0.0;
    const double start = clock_.nowMs() + kPeriodMs;
    for (int k = 0; k < kPacedFrames; ++k) {
        const double due = start + kPeriodMs * k;
        clock_.sleepUntil(due);
        signal.next(frame);
        const int r = highFrame(model, frame);
        silent += r == 1;
        const double lateness = clock_.nowMs() - due;
        if (lateness > kPeriodMs) {
            ++late;
        }
        worst = lateness > worst ? lateness : worst;
    }
    _mm_setcsr(savedCsr);
    kavru_high_destroy(model);

    result->burst_frames = kBurstFrames;
    result->burst_mean_ms = burstTotal / kBurstFrames;
    result->paced_frames = kPacedFrames;
    result->paced_late = late;
    result->paced_worst_ms = worst;
    result->silent_frames = silent;
    result->passed = highCheckPasses(late, result->burst_mean_ms) ? 1 : 0;
    std::memcpy(result->build, build_, sizeof result->build);
    return 0;
}

}  // namespace kavru::ns
