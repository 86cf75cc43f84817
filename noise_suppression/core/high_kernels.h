#pragma once
// The matrix products that dominate the high model's cost, in a portable
// form and, in x86 builds where the processor has them, with AVX2, FMA and
// F16C.

#include <cstdint>

namespace kavru::ns {

struct HighKernels {
    // out[g * rows + r] = sum over c of W_g[r][c] * in[g * cols + c], W in
    // 4 x 8 tiles of halves (rows a multiple of 4, cols of 8).
    void (*grouped16)(const uint16_t* w, int groups, int rows, int cols, const float* in, float* out);
    // The same over 4 x 4 tiles of floats (cols a multiple of 4).
    void (*grouped32)(const float* w, int groups, int rows, int cols, const float* in, float* out);
    const char* name;
};

const HighKernels& baselineKernels();
// Null when the build or the processor lacks AVX2, FMA or F16C.
const HighKernels* avx2Kernels();
// The kernels every model instance uses: AVX2 when available, unless the
// baseline is forced (tests and benchmarks compare the two).
const HighKernels& activeKernels();
void forceBaselineKernels(bool forced);

// A half widened to a float exactly (normal values and zeros).
inline float widenHalf(uint16_t h) {
    const uint32_t bits = (static_cast<uint32_t>(h & 0x8000u) << 16) | (static_cast<uint32_t>(h & 0x7fffu) << 13);
    float f;
    __builtin_memcpy(&f, &bits, sizeof f);
    return f * 0x1p112f;
}

}  // namespace kavru::ns
