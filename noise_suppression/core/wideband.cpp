/*
 * Converts frames of 80, 160 or 320 samples to 480 samples and back with windowed-sinc low-pass
 * filters. kavru_ns_wideband_init must run before any conversion, because it fills the tap tables
 * that both directions read. Each direction puts its saved history in front of the new samples, so
 * the filter runs across frame borders without a seam. The state holds one history per direction
 * and one frame size for both; a change of size clears the two histories.
 */
#include "noise_suppression/core/wideband.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace kavru::ns {

namespace {

constexpr int kTapsPerPhase = 48;
constexpr int kUpHistory = 47;
// One less than the longest filter, 288 taps. The 144-tap filter reads only the newer end of this
// history.
constexpr int kDownHistory = 287;

float gTaps3[144];
float gTaps6[288];
// The same taps laid out for contiguous products: per up-sampling phase
// (reversed, so that the history runs forwards), and reversed per
// down-sampling step parity.
float gUp3[3][kTapsPerPhase];
float gUp6[6][kTapsPerPhase];
float gDown3[2][144];  // [0] every tap for the step 1; [0..1] even and odd taps for the step 2
float gDown6[288];
std::once_flag gOnce;

double besselI0(double x) {
    double sum = 1.0;
    // Power series whose k-th term is the previous one times (x / 2 / k) squared. It stops once a
    // term no longer matters to the sum; x = 0 gives 1.
    double term = 1.0;
    const double half = x / 2;
    for (int k = 1; k < 100; ++k) {
        const double factor = half / k;
        term *= factor * factor;
        sum += term;
        if (term < 1e-12 * sum) {
            break;
        }
    }
    return sum;
}

void makeTaps(int factor, int count, float* out) {
    // count must be even: the centre then falls between two taps (71.5 for 144), d is never 0 and
    // the sinc below needs no special case. It must not exceed 288, the size of the local array.
    const double centre = (count - 1) / 2.0;
    const double cutoff = 2 * M_PI * 0.45 / factor;
    const double i0Beta = besselI0(8.0);
    double taps[288];
    double sum = 0;
    for (int n = 0; n < count; ++n) {
        const double d = n - centre;
        const double ratio = d / centre;
        const double window = besselI0(8.0 * std::sqrt(1.0 - ratio * ratio)) / i0Beta;
        taps[n] = std::sin(cutoff * d) / (M_PI * d) * window;
        sum += taps[n];
    }
    for (int n = 0; n < count; ++n) {
        // Dividing by the sum gives the filter a gain of 1 for a constant signal.
        out[n] = static_cast<float>(taps[n] / sum);
    }
}

void buildFilters() {
    makeTaps(3, 144, gTaps3);
    makeTaps(6, 288, gTaps6);
    for (int phase = 0; phase < 3; ++phase) {
        for (int k = 0; k < kTapsPerPhase; ++k) {
            // Every third tap belongs to one phase: phase 1 takes taps 1, 4, 7 and so on up to
            // 142, stored backwards.
            gUp3[phase][kTapsPerPhase - 1 - k] = gTaps3[phase + 3 * k];
        }
    }
    for (int phase = 0; phase < 6; ++phase) {
        for (int k = 0; k < kTapsPerPhase; ++k) {
            gUp6[phase][kTapsPerPhase - 1 - k] = gTaps6[phase + 6 * k];
        }
    }
    for (int u = 0; u < 288; ++u) {
        gDown6[u] = gTaps6[287 - u];
    }
    for (int u = 0; u < 144; ++u) {
        gDown3[0][u] = gTaps3[143 - u];
    }
    // Step 2: the taps of one parity, 72 each, reversed.
    float even[72], odd[72];
    for (int v = 0; v < 72; ++v) {
        even[71 - v] = gTaps3[2 * v];
        odd[71 - v] = gTaps3[2 * v + 1];
    }
    std::memcpy(gDown3[1], even, sizeof even);
    std::memcpy(gDown3[1] + 72, odd, sizeof odd);
}

// The dot product of n (a multiple of 8) contiguous values, in eight lanes.
float dot(const float* a, const float* b, int n) {
    float lanes[8] = {};
    for (int k = 0; k < n; k += 8) {
        for (int j = 0; j < 8; ++j) {
            lanes[j] += a[k + j] * b[k + j];
        }
    }
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

struct Conversion {
    int factor;  // L
    int step;    // a
};

// The ratio factor / step turns n into 480, as in 320 * 3 / 2. On false, c is left unset and must
// not be read.
bool conversionFor(int n, Conversion& c) {
    switch (n) {
    case 80:
        c = {6, 1};
        return true;
    case 160:
        c = {3, 1};
        return true;
    case 320:
        c = {3, 2};
        return true;
    default:
        return false;
    }
}

void adopt(WidebandState& s, int n) {
    // Old samples belong to another rate and would sound as a click or smear in the new one. A
    // cleared state has frame size 0, so its first frame always passes through here.
    if (s.frameSize != static_cast<uint32_t>(n)) {
        std::memset(s.upHistory, 0, sizeof s.upHistory);
        std::memset(s.downHistory, 0, sizeof s.downHistory);
        s.frameSize = static_cast<uint32_t>(n);
    }
}

}  // namespace

void widebandClear(WidebandState& state) {
    std::memset(&state, 0, sizeof state);
}

}  // namespace kavru::ns

using namespace kavru::ns;

extern "C" void kavru_ns_wideband_init(void) {
    // Builds the tables once, however many threads call; later callers wait until they are
    // complete.
    std::call_once(gOnce, buildFilters);
}

extern "C" int kavru_ns_wideband_takes(int frames) {
    return frames == 80 || frames == 160 || frames == 320 ? 1 : 0;
}

extern "C" void kavru_ns_wideband_up(WidebandState* state, int n, const float* input, float* output) {
    Conversion c;
    if (!state || !conversionFor(n, c)) {
        return;
    }
    adopt(*state, n);
    float extended[kUpHistory + 320];
    std::memcpy(extended, state->upHistory, sizeof state->upHistory);
    std::memcpy(extended + kUpHistory, input, static_cast<size_t>(n) * sizeof(float));
    const float gain = static_cast<float>(c.factor);
    for (int i = 0; i < 480; ++i) {
        // p is the output's place on the grid that is `factor` times finer than the input. For n =
        // 320 and i = 4, p = 8, so the newest input used is 2 and the phase is 2.
        const int p = i * c.step;
        const int m = p / c.factor;
        const int phase = p % c.factor;
        // taps[phase + k L] * extended[m + 47 - k] over k, run forwards.
        const float* taps = c.factor == 3 ? gUp3[phase] : gUp6[phase];
        // Each phase holds only 1 / factor of the filter's taps and so about that share of its
        // gain; the factor restores the level.
        output[i] = gain * dot(taps, extended + m, kTapsPerPhase);
    }
    std::memcpy(state->upHistory, extended + n, sizeof state->upHistory);
}

extern "C" void kavru_ns_wideband_down(WidebandState* state, int n, const float* input, float* output) {
    Conversion c;
    if (!state || !conversionFor(n, c)) {
        return;
    }
    adopt(*state, n);
    float extended[kDownHistory + 480];
    std::memcpy(extended, state->downHistory, sizeof state->downHistory);
    std::memcpy(extended + kDownHistory, input, 480 * sizeof(float));
    const int length = kTapsPerPhase * c.factor;
    for (int i = 0; i < n; ++i) {
        // Takes the last fine-grid position of each group, so the final output reaches exactly the
        // newest input: for n = 80, i = 79 gives q = 479.
        const int q = c.factor * (i + 1) - 1;
        float sum;
        if (c.step == 1) {
            // taps[t] * extended[q - t] over t, run forwards.
            const float* taps = c.factor == 3 ? gDown3[0] : gDown6;
            sum = dot(taps, extended + kDownHistory + q - length + 1, length);
        } else {
            // t = r + 2s: taps of parity r against extended[(q - r) / 2 - s].
            const int r = q % 2;
            sum = dot(gDown3[1] + 72 * r, extended + kDownHistory + (q - r) / 2 - 71, 72);
        }
        // Half of the taps carry about half of the gain, hence the factor 2 for step 2.
        float v = static_cast<float>(c.step) * sum;
        v = v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
        output[i] = v;
    }
    std::memcpy(state->downHistory, extended + 480, sizeof state->downHistory);
}
