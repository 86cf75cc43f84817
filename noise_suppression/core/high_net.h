#pragma once
// The high model's network: the layer operations, the encoder and the two
// decoders. All maps are position-major (position p, channel c at p * 64 + c).

#include "noise_suppression/core/high_weights.h"

namespace kavru::ns {

struct alignas(64) HighNetState {
    // Histories: [0] two hops back, [1] one hop back.
    float erbHistory[2][32];
    float spectralHistory[2][192];
    float encoderGru[256];
    float erbGru[2][256];
    float dfGru[2][256];
    float dfPath[4][96 * 64];
    int dfIndex;
    // Results of the encoder kept for the decoders of the same hop.
    float e0[32 * 64];
    float e1[16 * 64];
    float e2[8 * 64];
    float e3[8 * 64];
    float c0[96 * 64];
    float embedding[512];
    // Scratch.
    float mapA[96 * 64];
    float mapB[96 * 64];
    float gates[2][768];
    float vectorA[1024];
    float vectorB[1024];
};

void highNetReset(HighNetState& state);
// The local SNR in dB of the hop whose 32 ERB features and 96 complex
// spectral features are given.
float highNetEncode(HighNetState& state, const KavruHighWeights& weights, const float* erb, const float* spectral);
// 32 band gains from the encoder's results of this hop.
void highNetDecodeGains(HighNetState& state, const KavruHighWeights& weights, float* gains);
// 960 deep-filter coefficients (bin k, tap j: real at 10k + 2j, imaginary next).
void highNetDecodeCoefs(HighNetState& state, const KavruHighWeights& weights, float* coefs);

}  // namespace kavru::ns
