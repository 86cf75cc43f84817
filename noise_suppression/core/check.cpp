// The high model's self-check: a private instance on a synthetic voice-like
// signal, 1000 frames back to back, then 400 frames paced at 10 ms.
#include "noise_suppression/core/check_signal.h"
#include "noise_suppression/core/denormals.h"
#include "noise_suppression/core/engine.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace kavru::ns {

namespace {

constexpr int kBurstFrames = 1000;
constexpr int kPacedFrames = 400;
constexpr double kPeriodMs = 10.0;

}  // namespace

// Returns -1 without a result or an installed high model, or the creation error unchanged; in
// those cases the result is left unwritten. The acquire load also makes build_ readable, since
// prepareHigh fills it before publishing the model.
int Engine::checkHigh(KavruHighCheck* result, const std::function<void(double burstMeanMs)>& beforePaced) {
    KavruHigh* installed = high_.load(std::memory_order_acquire);
    if (!result || !installed) {
        return -1;
    }
    KavruHigh* model = nullptr;
    const int created = kavru_high_create_sharing(installed, &model);
    if (created != 0) {
        return created;
    }
    // Held in an optional so that flushing can end before the function does. It covers both
    // phases, including the beforePaced callback.
    std::optional<FlushDenormals> flush(std::in_place);

    HighCheckSignal signal;
    float frame[480];
    int silent = 0;
    int nonFinite = 0;
    bool finite = true;
    double burstTotal = 0.0;
    for (int k = 0; k < kBurstFrames; ++k) {
        signal.next(frame);
        // The clock is read around the model call alone, so generating the signal does not count
        // toward the burst mean.
        const double started = clock_.nowMs();
        const int r = highFrame(model, frame, &finite);
        burstTotal += clock_.nowMs() - started;
        silent += r == 1;
        nonFinite += finite ? 0 : 1;
    }
    if (beforePaced) {
        beforePaced(burstTotal / kBurstFrames);
    }
    int late = 0;
    double worst = 0.0;
    const double start = clock_.nowMs() + kPeriodMs;
    for (int k = 0; k < kPacedFrames; ++k) {
        // Deadlines are counted from one fixed start, so an overrun carries into the following
        // frames: if frame 0 ends 25 ms after its deadline, frame 1 begins 15 ms after its own.
        const double due = start + kPeriodMs * k;
        clock_.sleepUntil(due);
        signal.next(frame);
        const int r = highFrame(model, frame, &finite);
        silent += r == 1;
        nonFinite += finite ? 0 : 1;
        const double lateness = clock_.nowMs() - due;
        if (lateness > kPeriodMs) {
            ++late;
        }
        worst = lateness > worst ? lateness : worst;
    }
    flush.reset();
    kavru_high_destroy(model);

    result->burst_frames = kBurstFrames;
    result->burst_mean_ms = burstTotal / kBurstFrames;
    result->paced_frames = kPacedFrames;
    result->paced_late = late;
    result->paced_worst_ms = worst;
    result->silent_frames = silent;
    result->non_finite_frames = nonFinite;
    // Silent frames are reported but do not decide the outcome.
    result->passed = highCheckPasses(late, result->burst_mean_ms, nonFinite) ? 1 : 0;
    std::memcpy(result->build, build_, sizeof result->build);
    return 0;
}

}  // namespace kavru::ns
