/*
 * Enhances audio in 480-sample hops by filtering spectra with what a neural network predicts. A
 * hop is windowed with the one before it, transformed into a five-slot ring and reduced to
 * features; the network's encoder turns these into an lsnr value that decides which decoders run.
 * Their gains and coefficients act on the spectrum from two hops back, and overlap-add makes the
 * output. The begin and end halves share the ring and the idle count, so end must follow a begin
 * that returned 0.
 */
#include "noise_suppression/core/high.h"

#include "noise_suppression/core/fft960.h"
#include "noise_suppression/core/high_net.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace kavru::ns;

namespace {

constexpr int kHop = 480;
constexpr int kWindow = 960;
constexpr int kBins = 481;
constexpr int kBands = 32;
constexpr int kDfBins = 96;
constexpr int kRing = 5;
// The widths add up to 481, one for each bin, so the running index in the band loops ends exactly
// at the last bin; a changed width must be made up elsewhere.
constexpr int kErbWidths[kBands] = {2, 2, 2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  5,  5,  7,
                                    7, 8, 10, 12, 13, 15, 18, 20, 24, 28, 31, 37, 42, 50, 56, 67};

}  // namespace

struct KavruHigh {
    KavruHighWeights weights;
    void* ownedBlock;  // the weight copy (null for a sharing instance)
    float noiseFloor, gainsCeiling, dfCeiling;
    int ringIndex;
    int32_t idle;
    float lastLsnr;
    float erbNorm[kBands];
    float unitNorm[kDfBins];
    const float* window;
    alignas(64) float analysisMemory[kHop];
    alignas(64) float synthesisMemory[kHop];
    alignas(64) float ring[kRing][2 * 512];
    alignas(64) float segment[kWindow];
    alignas(64) float target[2 * 512];
    alignas(64) float timeOut[kWindow];
    float erbFeatures[kBands];
    float spectralFeatures[2 * kDfBins];
    float gains[kBands];
    float coefficients[10 * kDfBins];
    HighNetState net;
};

namespace {

// The zero fill leaves ownedBlock null, which lets destroy free a sharing instance without
// touching its source's block; the 64-byte alignment is what the transform buffers inside need.
KavruHigh* allocateInstance() {
    void* memory = ::operator new(sizeof(KavruHigh), std::align_val_t(64), std::nothrow);
    if (!memory) {
        return nullptr;
    }
    std::memset(memory, 0, sizeof(KavruHigh));
    auto* h = static_cast<KavruHigh*>(memory);
    h->window = window960();
    h->noiseFloor = -15.0f;
    h->gainsCeiling = 35.0f;
    h->dfCeiling = 35.0f;
    return h;
}

void freeInstance(KavruHigh* h) {
    ::operator delete(h, std::align_val_t(64));
}

void resetDsp(KavruHigh* h) {
    std::memset(h->analysisMemory, 0, sizeof h->analysisMemory);
    std::memset(h->synthesisMemory, 0, sizeof h->synthesisMemory);
    std::memset(h->ring, 0, sizeof h->ring);
    for (int b = 0; b < kBands; ++b) {
        h->erbNorm[b] = -60.0f - static_cast<float>(b) * 30.0f / 31.0f;
    }
    for (int k = 0; k < kDfBins; ++k) {
        h->unitNorm[k] = 0.001f - static_cast<float>(k) * 0.0009f / 95.0f;
    }
    h->ringIndex = 0;
    h->idle = 0;
}

void makeFresh(KavruHigh* h) {
    resetDsp(h);
    highNetReset(h->net);
    std::memset(h->gains, 0, sizeof h->gains);
    std::memset(h->coefficients, 0, sizeof h->coefficients);
    h->lastLsnr = 0.0f;
}

// With the starting thresholds, an lsnr of -20 gives the noise stage, 10 gives gains and deep
// filter, and 40 leaves the spectrum as it is. Gains alone need dfCeiling below gainsCeiling. A
// NaN fails every comparison and gets both stages.
int stagesFor(const KavruHigh* h, float lsnr) {
    if (lsnr < h->noiseFloor) {
        return KAVRU_HIGH_STAGE_NOISE;
    }
    if (lsnr > h->gainsCeiling) {
        return 0;
    }
    if (lsnr > h->dfCeiling) {
        return KAVRU_HIGH_STAGE_GAINS;
    }
    return KAVRU_HIGH_STAGE_GAINS | KAVRU_HIGH_STAGE_DEEP_FILTER;
}

}  // namespace

extern "C" int kavru_high_create(const uint8_t* blob, size_t length, KavruHigh** out) {
    if (!out) {
        return -1;
    }
    *out = nullptr;
    if (!blob) {
        return -1;
    }
    const int checked = kavru_high_weights_check(blob, length);
    if (checked != 0) {
        return checked;
    }
    prepareFft960();
    KavruHigh* h = allocateInstance();
    const size_t dataSize = kavru_high_weights_data_size(blob);
    void* block = h ? std::malloc(dataSize + 64) : nullptr;
    if (!h || !block) {
        std::free(block);
        if (h) {
            freeInstance(h);
        }
        return -2;
    }
    h->ownedBlock = block;
    const auto address = reinterpret_cast<uintptr_t>(block);
    // Rounds up to a multiple of 64, using at most 63 of the 64 spare bytes: an address ending in
    // 0x10 moves to 0x40. The unrounded pointer is kept because free needs it.
    void* aligned = reinterpret_cast<void*>((address + 63) & ~static_cast<uintptr_t>(63));
    kavru_high_weights_load(blob, aligned, &h->weights);
    makeFresh(h);
    *out = h;
    return 0;
}

extern "C" int kavru_high_create_sharing(const KavruHigh* source, KavruHigh** out) {
    if (!out) {
        return -1;
    }
    *out = nullptr;
    if (!source) {
        return -1;
    }
    KavruHigh* h = allocateInstance();
    if (!h) {
        return -2;
    }
    h->weights = source->weights;
    h->noiseFloor = source->noiseFloor;
    h->gainsCeiling = source->gainsCeiling;
    h->dfCeiling = source->dfCeiling;
    makeFresh(h);
    *out = h;
    return 0;
}

extern "C" void kavru_high_destroy(KavruHigh* instance) {
    if (!instance) {
        return;
    }
    std::free(instance->ownedBlock);
    freeInstance(instance);
}

extern "C" int kavru_high_reset(KavruHigh* instance) {
    if (!instance) {
        return -1;
    }
    makeFresh(instance);
    return 0;
}

// Unlike a full reset, this restores the starting thresholds and leaves the network state and the
// last gains and coefficients as they were.
extern "C" int kavru_high_dsp_reset(KavruHigh* instance) {
    if (!instance) {
        return -1;
    }
    resetDsp(instance);
    instance->noiseFloor = -15.0f;
    instance->gainsCeiling = 35.0f;
    instance->dfCeiling = 35.0f;
    return 0;
}

extern "C" int kavru_high_dsp_set_thresholds(KavruHigh* instance, float noise_floor, float gains_ceiling,
                                             float df_ceiling) {
    if (!instance) {
        return -1;
    }
    instance->noiseFloor = noise_floor;
    instance->gainsCeiling = gains_ceiling;
    instance->dfCeiling = df_ceiling;
    return 0;
}

extern "C" int kavru_high_stages(const KavruHigh* instance, float lsnr) {
    if (!instance) {
        return -1;
    }
    return stagesFor(instance, lsnr);
}

extern "C" int kavru_high_dsp_begin(KavruHigh* h, const float* input, float* erb, float* spectral, float* output) {
    if (!h || !input || !erb || !spectral || !output) {
        return -1;
    }
    float energy = 0.0f;
    for (int n = 0; n < kHop; ++n) {
        energy += input[n] * input[n];
    }
    // A mean square of 1e-7 is about -70 dB relative to 1. A hop below it becomes zeros if the
    // count was already 5 on entry, and the ring, memories and norms then stand still.
    if (energy / kHop < 1e-7f) {
        const int32_t before = h->idle;
        if (before != INT32_MAX) {
            h->idle = before + 1;
        }
        if (before == INT32_MAX || before >= 5) {
            std::memset(output, 0, kHop * sizeof(float));
            return 1;
        }
    } else {
        h->idle = 0;
    }

    // Analysis into the next ring slot.
    h->ringIndex = (h->ringIndex + 1) % kRing;
    // The segment is the previous hop followed by this one, so the memory may be overwritten only
    // after this loop.
    for (int n = 0; n < kHop; ++n) {
        h->segment[n] = h->analysisMemory[n] * h->window[n];
        h->segment[kHop + n] = input[n] * h->window[kHop + n];
    }
    std::memcpy(h->analysisMemory, input, kHop * sizeof(float));
    float* slot = h->ring[h->ringIndex];
    fft960Forward(h->segment, slot);
    // Neither transform scales, so a round trip multiplies by 960; dividing here means the
    // synthesis needs no factor.
    const float scale = 1.0f / kWindow;
    for (int i = 0; i < 2 * kBins; ++i) {
        slot[i] *= scale;
    }

    // ERB features.
    const float alpha = 0.99f;
    const float oneMinus = 1.0f - alpha;
    int bin = 0;
    for (int b = 0; b < kBands; ++b) {
        float sum = 0.0f;
        for (int i = 0; i < kErbWidths[b]; ++i, ++bin) {
            sum += slot[2 * bin] * slot[2 * bin] + slot[2 * bin + 1] * slot[2 * bin + 1];
        }
        const float energyOfBand = sum / static_cast<float>(kErbWidths[b]);
        const float level = 10.0f * std::log10(energyOfBand + 1e-10f);
        // The norm moves before it is subtracted: from -60, a level of -50 gives -59.9 and a
        // feature of 9.9 / 40 = 0.2475.
        h->erbNorm[b] = alpha * h->erbNorm[b] + oneMinus * level;
        erb[b] = (level - h->erbNorm[b]) / 40.0f;
    }
    // Spectral features.
    for (int k = 0; k < kDfBins; ++k) {
        const float re = slot[2 * k], im = slot[2 * k + 1];
        const float magnitude = std::sqrt(re * re + im * im);
        const float state = alpha * h->unitNorm[k] + oneMinus * magnitude;
        // The floor keeps the root above zero for the divisions below; a NaN state also fails the
        // comparison and becomes FLT_MIN.
        h->unitNorm[k] = state > FLT_MIN ? state : FLT_MIN;
        const float root = std::sqrt(h->unitNorm[k]);
        spectral[2 * k] = re / root;
        spectral[2 * k + 1] = im / root;
    }
    return 0;
}

extern "C" int kavru_high_dsp_end(KavruHigh* h, const float* gains, const float* coefs, float* output, float lsnr) {
    if (!h || !output) {
        return -1;
    }
    const int stage = stagesFor(h, lsnr);
    if (((stage & KAVRU_HIGH_STAGE_GAINS) && !gains) || ((stage & KAVRU_HIGH_STAGE_DEEP_FILTER) && !coefs)) {
        return -1;
    }
    // Index + 3 modulo 5 is the spectrum from two hops ago: with the newest in slot 1, that is
    // slot 4. It is copied because the deep filter still needs the ring's unchanged spectra.
    std::memcpy(h->target, h->ring[(h->ringIndex + 3) % kRing], 2 * kBins * sizeof(float));
    if (stage & KAVRU_HIGH_STAGE_GAINS) {
        int bin = 0;
        for (int b = 0; b < kBands; ++b) {
            for (int i = 0; i < kErbWidths[b]; ++i, ++bin) {
                h->target[2 * bin] *= gains[b];
                h->target[2 * bin + 1] *= gains[b];
            }
        }
    } else if (stage == KAVRU_HIGH_STAGE_NOISE) {
        for (int i = 0; i < 2 * kBins; ++i) {
            h->target[i] *= 0.0f;
        }
    }
    // This count feeds the next hop's silence test: a hop with no stage adds to it, one with any
    // stage clears it.
    if (stage == 0) {
        if (h->idle != INT32_MAX) {
            ++h->idle;
        }
    } else {
        h->idle = 0;
    }
    if (stage & KAVRU_HIGH_STAGE_DEEP_FILTER) {
        const float* x[5];
        for (int j = 0; j < 5; ++j) {
            // x[0] is the oldest spectrum and x[4] the newest, so x[2] is the one being filtered,
            // with two hops on either side.
            x[j] = h->ring[(h->ringIndex + 1 + j) % kRing];
        }
        for (int k = 0; k < kDfBins; ++k) {
            float re = 0.0f, im = 0.0f;
            for (int j = 0; j < 5; ++j) {
                const float xr = x[j][2 * k], xi = x[j][2 * k + 1];
                const float cr = coefs[10 * k + 2 * j], ci = coefs[10 * k + 2 * j + 1];
                re += xr * cr - xi * ci;
                im += xr * ci + xi * cr;
            }
            // Replaces the gained value in bins 0 to 95; the band gains remain in effect from bin
            // 96 up.
            h->target[2 * k] = re;
            h->target[2 * k + 1] = im;
        }
    }
    // Synthesis by overlap-add.
    h->target[1] = 0.0f;
    // Bins 0 and 480 of a real signal have no imaginary part, yet the complex coefficients may
    // have given bin 0 one.
    h->target[2 * 480 + 1] = 0.0f;
    fft960Inverse(h->target, h->timeOut);
    for (int n = 0; n < kHop; ++n) {
        // The stored half must be added before the next line replaces it. The result corresponds
        // to the input of three hops, or 1440 samples, ago.
        output[n] = h->timeOut[n] * h->window[n] + h->synthesisMemory[n];
        h->synthesisMemory[n] = h->timeOut[kHop + n] * h->window[kHop + n];
    }
    return 0;
}

extern "C" int kavru_high_process(KavruHigh* h, const float* input, float* output) {
    if (!h || !input || !output) {
        return -1;
    }
    const int begun = kavru_high_dsp_begin(h, input, h->erbFeatures, h->spectralFeatures, output);
    if (begun != 0) {
        return begun;
    }
    const float lsnr = highNetEncode(h->net, h->weights, h->erbFeatures, h->spectralFeatures);
    h->lastLsnr = lsnr;
    // A decoder whose stage is off does not run, so its array keeps earlier values; dsp_end
    // derives the same stages from the same lsnr and does not read them.
    const int stage = stagesFor(h, lsnr);
    if (stage & KAVRU_HIGH_STAGE_GAINS) {
        highNetDecodeGains(h->net, h->weights, h->gains);
    }
    if (stage & KAVRU_HIGH_STAGE_DEEP_FILTER) {
        highNetDecodeCoefs(h->net, h->weights, h->coefficients);
    }
    return kavru_high_dsp_end(h, h->gains, h->coefficients, output, lsnr);
}

namespace kavru::ns {

// The pointers reach into the instance: they die with it, and the next hop may overwrite them. A
// silent hop that was skipped leaves the earlier values in place.
HighHopResult highLastHop(const KavruHigh* instance) {
    return {instance->lastLsnr, instance->gains, instance->coefficients};
}

}  // namespace kavru::ns
