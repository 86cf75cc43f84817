// Built with -mavx2 -mfma -mf16c; only reached after the processor was
// found to have them.
#include "noise_suppression/core/high_kernels.h"

#include <immintrin.h>

namespace kavru::ns {

namespace {

// Folds eight lanes into one: 0 to 7 become 4, 6, 8, 10, then 10 and 18, then 28. The baseline
// adds its lanes from left to right instead, so the two may round differently.
float sum8(__m256 v) {
    const __m128 lo = _mm256_castps256_ps128(v);
    const __m128 hi = _mm256_extractf128_ps(v, 1);
    __m128 s = _mm_add_ps(lo, hi);
    s = _mm_hadd_ps(s, s);
    s = _mm_hadd_ps(s, s);
    return _mm_cvtss_f32(s);
}

// Each accumulator carries one row of a four-row block across the column tiles, so an output is
// written once, after its last tile. The unaligned loads ask nothing of the callers' buffers.
void grouped16Avx2(const uint16_t* w, int groups, int rows, int cols, const float* in, float* out) {
    const int colTiles = cols / 8;
    for (int g = 0; g < groups; ++g) {
        const uint16_t* wg = w + static_cast<long>(g) * rows * cols;
        const float* x = in + static_cast<long>(g) * cols;
        float* y = out + static_cast<long>(g) * rows;
        for (int rb = 0; rb < rows / 4; ++rb) {
            __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
                   a3 = _mm256_setzero_ps();
            const uint16_t* tile = wg + static_cast<long>(rb) * colTiles * 32;
            for (int cb = 0; cb < colTiles; ++cb, tile += 32) {
                const __m256 xs = _mm256_loadu_ps(x + cb * 8);
                // Each load takes two rows of eight halves, 32 bytes in all; the low 128 bits of
                // t01 are row 0 and the high ones row 1.
                const __m256i t01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tile));
                const __m256i t23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tile + 16));
                a0 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm256_castsi256_si128(t01)), xs, a0);
                a1 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm256_extracti128_si256(t01, 1)), xs, a1);
                a2 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm256_castsi256_si128(t23)), xs, a2);
                a3 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm256_extracti128_si256(t23, 1)), xs, a3);
            }
            y[rb * 4 + 0] = sum8(a0);
            y[rb * 4 + 1] = sum8(a1);
            y[rb * 4 + 2] = sum8(a2);
            y[rb * 4 + 3] = sum8(a3);
        }
    }
}

void grouped32Avx2(const float* w, int groups, int rows, int cols, const float* in, float* out) {
    const int colTiles = cols / 4;
    for (int g = 0; g < groups; ++g) {
        const float* wg = w + static_cast<long>(g) * rows * cols;
        const float* x = in + static_cast<long>(g) * cols;
        float* y = out + static_cast<long>(g) * rows;
        for (int rb = 0; rb < rows / 4; ++rb) {
            __m256 a01 = _mm256_setzero_ps(), a23 = _mm256_setzero_ps();
            const float* tile = wg + static_cast<long>(rb) * colTiles * 16;
            for (int cb = 0; cb < colTiles; ++cb, tile += 16) {
                // The same four inputs fill both halves, so one register serves two rows at once:
                // row 0 in the low half of a01, row 1 in the high half.
                const __m256 xx = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(x + cb * 4));
                a01 = _mm256_fmadd_ps(_mm256_loadu_ps(tile), xx, a01);
                a23 = _mm256_fmadd_ps(_mm256_loadu_ps(tile + 8), xx, a23);
            }
            // [r0 r0 r2 r2 | r1 r1 r3 r3] then [r0 r2 . . | r1 r3 . .]
            __m256 h = _mm256_hadd_ps(a01, a23);
            // The second pass leaves r0, r2 in the low half and r1, r3 in the high half, hence the
            // interleaved picks below: row sums 1, 2, 3, 4 arrive as 1, 3 in l and 2, 4 in u.
            h = _mm256_hadd_ps(h, h);
            const __m128 lo = _mm256_castps256_ps128(h);
            const __m128 hi = _mm256_extractf128_ps(h, 1);
            float l[4], u[4];
            _mm_storeu_ps(l, lo);
            _mm_storeu_ps(u, hi);
            y[rb * 4 + 0] = l[0];
            y[rb * 4 + 1] = u[0];
            y[rb * 4 + 2] = l[1];
            y[rb * 4 + 3] = u[1];
        }
    }
}

const HighKernels kAvx2{grouped16Avx2, grouped32Avx2, "avx2"};

}  // namespace

// Nothing here tests the processor, so the caller must do that before running these kernels.
const HighKernels* avx2KernelsIfBuilt() {
    return &kAvx2;
}

}  // namespace kavru::ns
