/*
 * Runs one hop of a recurrent convolutional network on plain float buffers. highNetEncode must go
 * first: it turns the hop's features into the maps e0 to e3 and c0 and the embedding, which both
 * decoders then read from the state. The decoders are independent of each other's results but
 * share the scratch maps, vectors and gates, so they cannot run at the same time on one state.
 * Recurrent vectors and frame histories advance with each call, which makes every call count as
 * one step in time. Tensor numbers are positions in kHighTable.
 */
#include "noise_suppression/core/high_net.h"

#include "noise_suppression/core/high_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kavru::ns {

namespace {

const float* tensor(const KavruHighWeights& w, int index) {
    return static_cast<const float*>(w.tensors[index]);
}

float sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-x));
}

float relu(float x) {
    return x > 0.0f ? x : 0.0f;
}

// Causal 3 x 3 convolution over three frames (two hops back, one back, now);
// `a` values per input position, output channel c reads value c / d of it.
void causal3x3(const float* taps, const float* const frames[3], int n, int a, int d, float* out) {
    // Neighbours outside 0..n-1 are skipped, which equals zero padding. With a = 2 and d = 32,
    // channels 0..31 read the first value of a position and 32..63 the second; with a = 1 and d =
    // 64 all channels read the same value. d must divide 64, or the last run would pass the end of
    // y.
    for (int p = 0; p < n; ++p) {
        float* y = out + p * 64;
        for (int c = 0; c < 64; ++c) {
            y[c] = 0.0f;
        }
        for (int f = 0; f < 3; ++f) {
            for (int o = 0; o < 3; ++o) {
                const int q = p + o - 1;
                if (q < 0 || q >= n) {
                    continue;
                }
                const float* t = taps + (3 * f + o) * 64;
                const float* x = frames[f] + a * q;
                // Output channels [k·d, (k+1)·d) read input channel k: one
                // value per run, so each run is a plain vector loop.
                for (int k = 0; k * d < 64; ++k) {
                    const float xk = x[k];
                    for (int c = k * d; c < (k + 1) * d; ++c) {
                        y[c] += t[c] * xk;
                    }
                }
            }
        }
    }
}

// Depthwise 3-tap convolution with stride s; returns the output positions.
int depthwise(const float* taps, const float* in, int n, int s, float* out) {
    // For n = 32 and s = 2 this gives 31 / 2 + 1 = 16 outputs. Output 0 reads inputs -1, 0 and 1,
    // the first of them skipped, and output 15 reads 29, 30 and 31.
    const int outputs = (n - 1) / s + 1;
    for (int i = 0; i < outputs; ++i) {
        float* y = out + i * 64;
        for (int c = 0; c < 64; ++c) {
            y[c] = 0.0f;
        }
        for (int j = 0; j < 3; ++j) {
            const int q = s * i + j - 1;
            if (q < 0 || q >= n) {
                continue;
            }
            const float* t = taps + j * 64;
            const float* x = in + q * 64;
            for (int c = 0; c < 64; ++c) {
                y[c] += t[c] * x[c];
            }
        }
    }
    return outputs;
}

// Transposed depthwise: n positions in, 2n out.
void transposedDepthwise(const float* taps, const float* in, int n, float* out) {
    for (int q = 0; q < 2 * n; ++q) {
        float* y = out + q * 64;
        for (int c = 0; c < 64; ++c) {
            y[c] = 0.0f;
        }
        for (int k = 0; k < 3; ++k) {
            // Input m reaches outputs 2m - 1, 2m and 2m + 1 through taps 0, 1 and 2; solving for m
            // leaves only even values. So output 0 is tap 1 of input 0, and output 1 is tap 0 of
            // input 1 plus tap 2 of input 0.
            const int twice = q + 1 - k;
            if (twice < 0 || twice % 2 != 0) {
                continue;
            }
            const int m = twice / 2;
            // Happens at the last output only: q = 2n - 1 with k = 0 asks for input n, one past
            // the end.
            if (m >= n) {
                continue;
            }
            const float* t = taps + k * 64;
            const float* x = in + m * 64;
            for (int c = 0; c < 64; ++c) {
                y[c] += t[c] * x[c];
            }
        }
    }
}

// Per position: ReLU(M x + bias), M a 64 x 64 matrix in 4 x 4 float tiles.
void pointwise(const float* matrix, const float* bias, const float* in, int n, float* out) {
    // These matrices are stored as floats in both file widths, so the 32-bit kernel is used
    // whatever w.bits says.
    const HighKernels& k = activeKernels();
    for (int p = 0; p < n; ++p) {
        k.grouped32(matrix, 1, 64, 64, in + p * 64, out + p * 64);
        float* y = out + p * 64;
        for (int c = 0; c < 64; ++c) {
            y[c] = relu(y[c] + bias[c]);
        }
    }
}

// A large matrix: 4 x 8 halves in a 16-bit file, 4 x 4 floats in a 32-bit one.
void grouped(const KavruHighWeights& w, int index, int groups, int rows, int cols, const float* in, float* out) {
    // Takes groups * cols inputs and gives groups * rows outputs. The file's width must choose the
    // kernel here, since the same tensor pointer leads to halves or to floats.
    const HighKernels& k = activeKernels();
    if (w.bits == 16) {
        k.grouped16(static_cast<const uint16_t*>(w.tensors[index]), groups, rows, cols, in, out);
    } else {
        k.grouped32(tensor(w, index), groups, rows, cols, in, out);
    }
}

// grouped() followed by ReLU on its groups * rows outputs.
void groupedRelu(const KavruHighWeights& w, int index, int groups, int rows, int cols, const float* in, float* out) {
    grouped(w, index, groups, rows, cols, in, out);
    for (int i = 0; i < groups * rows; ++i) {
        out[i] = relu(out[i]);
    }
}

// One GRU step: rows ordered update gate, reset gate, candidate.
void gru(HighNetState& s, const KavruHighWeights& w, int first, const float* x, float* h) {
    // Both products are complete before the loop starts, so h can be overwritten in place although
    // every new value depends on the whole old h. The gates buffer is shared by all GRUs of the
    // state, and x must not lie in it.
    float* gi = s.gates[0];
    float* gh = s.gates[1];
    grouped(w, first, 1, 768, 256, x, gi);
    grouped(w, first + 1, 1, 768, 256, h, gh);
    const float* bi = tensor(w, first + 2);
    // The bias tensor is 2 x 768: the input biases come first, then the recurrent ones.
    const float* bh = bi + 768;
    for (int i = 0; i < 256; ++i) {
        const float z = sigmoid(gi[i] + bi[i] + gh[i] + bh[i]);
        const float r = sigmoid(gi[256 + i] + bi[256 + i] + gh[256 + i] + bh[256 + i]);
        // The reset gate scales the finished recurrent product, not h before the product, so a
        // single matrix call serves all three gates.
        const float n = std::tanh(gi[512 + i] + bi[512 + i] + r * (gh[512 + i] + bh[512 + i]));
        // z near 1 keeps the old state, z near 0 replaces it with the candidate.
        h[i] = (1.0f - z) * n + z * h[i];
    }
}

// P = ReLU(scale * skip + bias) + add, per channel, over n positions.
void skipJoin(const float* scale, const float* bias, const float* skip, const float* add, int n, float* out) {
    for (int p = 0; p < n; ++p) {
        for (int c = 0; c < 64; ++c) {
            out[p * 64 + c] = relu(scale[c] * skip[p * 64 + c] + bias[c]) + add[p * 64 + c];
        }
    }
}

}  // namespace

void highNetReset(HighNetState& state) {
    // All zeros is a valid start: silent histories, zero recurrent vectors and dfIndex at slot 0.
    std::memset(&state, 0, sizeof state);
}

float highNetEncode(HighNetState& s, const KavruHighWeights& w, const float* erb, const float* spectral) {
    // ERB branch.
    const float* erbFrames[3] = {s.erbHistory[0], s.erbHistory[1], erb};
    causal3x3(tensor(w, 0), erbFrames, 32, 1, 64, s.e0);
    const float* bias0 = tensor(w, 1);
    for (int p = 0; p < 32; ++p) {
        for (int c = 0; c < 64; ++c) {
            s.e0[p * 64 + c] = relu(s.e0[p * 64 + c] + bias0[c]);
        }
    }
    // Only now may the history move, as erbFrames points into it. The older slot is filled first,
    // or the one-hop-old frame would be lost.
    std::memcpy(s.erbHistory[0], s.erbHistory[1], sizeof s.erbHistory[0]);
    std::memcpy(s.erbHistory[1], erb, sizeof s.erbHistory[1]);

    // The map shrinks from 32 to 16 to 8 positions and then stays at 8. The literal 16 and 8 in
    // the next calls must match these results.
    int n = depthwise(tensor(w, 2), s.e0, 32, 2, s.mapA);
    pointwise(tensor(w, 3), tensor(w, 4), s.mapA, n, s.e1);
    n = depthwise(tensor(w, 5), s.e1, 16, 2, s.mapA);
    pointwise(tensor(w, 6), tensor(w, 7), s.mapA, n, s.e2);
    n = depthwise(tensor(w, 8), s.e2, 8, 1, s.mapA);
    pointwise(tensor(w, 9), tensor(w, 10), s.mapA, n, s.e3);

    // Spectrum branch.
    const float* spectralFrames[3] = {s.spectralHistory[0], s.spectralHistory[1], spectral};
    // 96 positions with two values each: the first 32 output channels see the first value of the
    // pair, the other 32 the second, until the pointwise step mixes them.
    causal3x3(tensor(w, 11), spectralFrames, 96, 2, 32, s.mapA);
    pointwise(tensor(w, 12), tensor(w, 13), s.mapA, 96, s.c0);
    std::memcpy(s.spectralHistory[0], s.spectralHistory[1], sizeof s.spectralHistory[0]);
    std::memcpy(s.spectralHistory[1], spectral, sizeof s.spectralHistory[1]);
    n = depthwise(tensor(w, 14), s.c0, 96, 2, s.mapA);
    pointwise(tensor(w, 15), tensor(w, 16), s.mapA, n, s.mapB);  // C1: 48 positions

    // Join, GRU and embedding.
    float* emb0 = s.vectorA;
    // The 48 x 64 map is read as one flat vector of 3072 values, 32 groups of 96, and gives 32 x
    // 16 = 512 values, the size of e3.
    grouped(w, 17, 32, 16, 96, s.mapB, emb0);
    for (int i = 0; i < 512; ++i) {
        emb0[i] = relu(emb0[i]) + s.e3[i];
    }
    float* x = s.vectorB;
    groupedRelu(w, 18, 16, 16, 32, emb0, x);
    gru(s, w, 19, x, s.encoderGru);
    groupedRelu(w, 22, 16, 32, 16, s.encoderGru, s.embedding);
    const float* lw = tensor(w, 23);
    float sum = 0.0f;
    for (int i = 0; i < 512; ++i) {
        sum += lw[i] * s.embedding[i];
    }
    // Maps the sigmoid to the range -15 to 35 dB; a raw sum of 0 gives 10 dB.
    return sigmoid(sum + tensor(w, 24)[0]) * 50.0f - 15.0f;
}

void highNetDecodeGains(HighNetState& s, const KavruHighWeights& w, float* gains) {
    float* x = s.vectorA;
    groupedRelu(w, 25, 16, 16, 32, s.embedding, x);
    gru(s, w, 26, x, s.erbGru[0]);
    // The second layer reads the first layer's state as just updated, so the order of the two
    // calls matters.
    gru(s, w, 29, s.erbGru[0], s.erbGru[1]);
    float* d = s.vectorB;
    // The 512 outputs are taken as 8 positions of 64 channels from here on. Up to P0, mapA and
    // mapB swap roles so that no layer writes the map it reads.
    groupedRelu(w, 32, 16, 32, 16, s.erbGru[1], d);
    // Stage 3: 8 positions.
    skipJoin(tensor(w, 33), tensor(w, 34), s.e3, d, 8, s.mapA);
    depthwise(tensor(w, 35), s.mapA, 8, 1, s.mapB);
    pointwise(tensor(w, 36), tensor(w, 37), s.mapB, 8, s.mapA);  // D3
    // Stage 2: 8 -> 16.
    skipJoin(tensor(w, 38), tensor(w, 39), s.e2, s.mapA, 8, s.mapB);
    transposedDepthwise(tensor(w, 40), s.mapB, 8, s.mapA);
    pointwise(tensor(w, 41), tensor(w, 42), s.mapA, 16, s.mapB);  // D2
    // Stage 1: 16 -> 32.
    skipJoin(tensor(w, 43), tensor(w, 44), s.e1, s.mapB, 16, s.mapA);
    transposedDepthwise(tensor(w, 45), s.mapA, 16, s.mapB);
    pointwise(tensor(w, 46), tensor(w, 47), s.mapB, 32, s.mapA);       // D1
    skipJoin(tensor(w, 48), tensor(w, 49), s.e0, s.mapA, 32, s.mapB);  // P0
    const float* taps = tensor(w, 50);
    const float bias = tensor(w, 51)[0];
    for (int b = 0; b < 32; ++b) {
        float sum = 0.0f;
        // Collapses all 64 channels of a band and its two neighbours into one number; neighbours
        // beyond bands 0 and 31 count as zero.
        for (int o = 0; o < 3; ++o) {
            const int q = b + o - 1;
            if (q < 0 || q >= 32) {
                continue;
            }
            for (int c = 0; c < 64; ++c) {
                sum += taps[o * 64 + c] * s.mapB[q * 64 + c];
            }
        }
        gains[b] = sigmoid(sum + bias);
    }
}

void highNetDecodeCoefs(HighNetState& s, const KavruHighWeights& w, float* coefs) {
    float* x = s.vectorA;
    groupedRelu(w, 52, 8, 32, 64, s.embedding, x);
    gru(s, w, 53, x, s.dfGru[0]);
    gru(s, w, 56, s.dfGru[0], s.dfGru[1]);
    float* skip = s.vectorB;
    // No ReLU here: this linear shortcut from the embedding is added to the GRU output as it is,
    // signs included.
    grouped(w, 59, 16, 16, 32, s.embedding, skip);
    for (int i = 0; i < 256; ++i) {
        skip[i] += s.dfGru[1][i];
    }
    // Path convolution over the last four runs' C0 maps and the current one.
    const float* taps = tensor(w, 60);
    const float* mix = tensor(w, 61);
    const float* mixBias = tensor(w, 62);
    const float* history[5];
    for (int t = 0; t < 4; ++t) {
        // dfIndex names the oldest slot, so the list runs from oldest to newest. With dfIndex = 2
        // the slots are 2, 3, 0, 1.
        history[t] = s.dfPath[(s.dfIndex + t) % 4];
    }
    history[4] = s.c0;
    float* path = s.mapA;  // 96 x 10
    for (int k = 0; k < 96; ++k) {
        float v[10];
        for (int o = 0; o < 10; ++o) {
            // Outputs 0..4 read channels 0..31 and outputs 5..9 read 32..63. Each output owns 5 x
            // 32 = 160 taps.
            const int g = o < 5 ? 0 : 1;
            // Eight running sums, one per lane, added up at the end: the
            // products go through the vector unit.
            float lanes[8] = {};
            for (int t = 0; t < 5; ++t) {
                const float* h = history[t] + k * 64 + 32 * g;
                const float* tp = taps + o * 160 + t * 32;
                for (int l = 0; l < 32; l += 8) {
                    for (int j = 0; j < 8; ++j) {
                        lanes[j] += tp[l + j] * h[l + j];
                    }
                }
            }
            v[o] = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
        }
        for (int o = 0; o < 10; ++o) {
            float sum = mixBias[o];
            for (int i = 0; i < 10; ++i) {
                sum += mix[o * 10 + i] * v[i];
            }
            path[k * 10 + o] = relu(sum);
        }
    }
    // Overwrites the oldest map, which history[0] still points at, so this has to follow the loop.
    // It also makes the decoder good for one call per encoded hop: a second call would store the
    // same c0 twice.
    std::memcpy(s.dfPath[s.dfIndex], s.c0, sizeof s.dfPath[0]);
    s.dfIndex = (s.dfIndex + 1) % 4;
    grouped(w, 63, 16, 60, 16, skip, coefs);
    for (int i = 0; i < 960; ++i) {
        // The recurrent part is bounded to -1..1 by tanh; the path part is never negative and has
        // no upper bound. Both use 10 values per bin, 96 x 10 = 960.
        coefs[i] = std::tanh(coefs[i]) + path[i];
    }
}

}  // namespace kavru::ns
