/*
 * Computes grouped matrix-vector products in plain C++ and picks at run time between these and the
 * AVX2 versions. The processor is examined once, on the first request, and the result is kept. The
 * forcing flag is read on later requests too, so a change takes effect from the next one, while a
 * caller holding a returned reference keeps the kernels it has.
 */
#include "noise_suppression/core/high_kernels.h"

#include <atomic>

#if defined(KAVRU_NS_AVX2)
#include <cpuid.h>
#endif

namespace kavru::ns {

#if defined(KAVRU_NS_AVX2)
// Must stay outside the unnamed namespace, or it would not link to the definition in the file
// built with AVX2 flags.
const HighKernels* avx2KernelsIfBuilt();
#endif

namespace {

// With 16 columns a row block spans two tiles of 32 halves, and row 2, column 11 sits in the
// second tile at 2 * 8 + 3 = 19. Rows beyond a multiple of 4 would stay unwritten.
void grouped16Baseline(const uint16_t* w, int groups, int rows, int cols, const float* in, float* out) {
    const int colTiles = cols / 8;
    for (int g = 0; g < groups; ++g) {
        const uint16_t* wg = w + static_cast<long>(g) * rows * cols;
        const float* x = in + static_cast<long>(g) * cols;
        float* y = out + static_cast<long>(g) * rows;
        for (int rb = 0; rb < rows / 4; ++rb) {
            float acc[4][8] = {};
            const uint16_t* tile = wg + static_cast<long>(rb) * colTiles * 32;
            for (int cb = 0; cb < colTiles; ++cb, tile += 32) {
                const float* xs = x + cb * 8;
                for (int r = 0; r < 4; ++r) {
                    for (int k = 0; k < 8; ++k) {
                        acc[r][k] += widenHalf(tile[r * 8 + k]) * xs[k];
                    }
                }
            }
            for (int r = 0; r < 4; ++r) {
                float s = 0;
                for (int k = 0; k < 8; ++k) {
                    s += acc[r][k];
                }
                y[rb * 4 + r] = s;
            }
        }
    }
}

void grouped32Baseline(const float* w, int groups, int rows, int cols, const float* in, float* out) {
    const int colTiles = cols / 4;
    for (int g = 0; g < groups; ++g) {
        const float* wg = w + static_cast<long>(g) * rows * cols;
        const float* x = in + static_cast<long>(g) * cols;
        float* y = out + static_cast<long>(g) * rows;
        for (int rb = 0; rb < rows / 4; ++rb) {
            float acc[4][4] = {};
            const float* tile = wg + static_cast<long>(rb) * colTiles * 16;
            for (int cb = 0; cb < colTiles; ++cb, tile += 16) {
                const float* xs = x + cb * 4;
                for (int r = 0; r < 4; ++r) {
                    for (int k = 0; k < 4; ++k) {
                        acc[r][k] += tile[r * 4 + k] * xs[k];
                    }
                }
            }
            for (int r = 0; r < 4; ++r) {
                // Adds in the same pairs as the horizontal adds of the AVX2 version; the fused
                // multiply-adds there can still make the last bits differ.
                y[rb * 4 + r] = (acc[r][0] + acc[r][1]) + (acc[r][2] + acc[r][3]);
            }
        }
    }
}

const HighKernels kBaseline{grouped16Baseline, grouped32Baseline, "baseline"};

std::atomic<bool> gForced{false};

// Only x86 builds carry the AVX2 file; every other build (and the portable
// one) runs the baseline.
#if defined(KAVRU_NS_AVX2)
// Asked of the processor directly: clang's __builtin_cpu_supports does not
// know "f16c".
bool cpuHasF16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}
#endif

const HighKernels* detectAvx2() {
#if defined(KAVRU_NS_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && cpuHasF16c()) {
        return avx2KernelsIfBuilt();
    }
#endif
    return nullptr;
}

}  // namespace

const HighKernels& baselineKernels() {
    return kBaseline;
}

const HighKernels* avx2Kernels() {
    // A static local is initialised once even when threads race, and a null result is remembered
    // too.
    static const HighKernels* const detected = detectAvx2();
    return detected;
}

const HighKernels& activeKernels() {
    const HighKernels* avx = avx2Kernels();
    if (avx && !gForced.load(std::memory_order_relaxed)) {
        return *avx;
    }
    return kBaseline;
}

void forceBaselineKernels(bool forced) {
    // Relaxed order is enough: the flag publishes no other data.
    gForced.store(forced, std::memory_order_relaxed);
}

}  // namespace kavru::ns
