/*
 * Runs forward and inverse 960-point real transforms through one pair of FFTW plans built behind a
 * call_once gate that each transform passes, so preparing ahead merely moves the planning cost out
 * of the first call.
 */
#include "noise_suppression/core/fft960.h"

#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace kavru::ns {

namespace {

fftwf_plan gForward = nullptr;
fftwf_plan gInverse = nullptr;
std::once_flag gOnce;

void makePlans() {
    auto* real = static_cast<float*>(std::aligned_alloc(64, 960 * sizeof(float)));
    // aligned_alloc wants a size that is a multiple of 64: the 481 bins needed take 3848 bytes,
    // 512 take 4096.
    auto* complex = static_cast<fftwf_complex*>(std::aligned_alloc(64, 512 * sizeof(fftwf_complex)));
    gForward = fftwf_plan_dft_r2c_1d(960, real, complex, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    gInverse = fftwf_plan_dft_c2r_1d(960, complex, real, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    // The plans do not keep these arrays; each execution names its own.
    std::free(real);
    std::free(complex);
}

}  // namespace

const float* window960() {
    static const struct Window {
        Window() {
            for (int n = 0; n < 960; ++n) {
                const double s = std::sin(M_PI * (n + 0.5) / 960);
                values[n] = static_cast<float>(std::sin(M_PI / 2 * s * s));
            }
        }
        float values[960];
    } window;
    return window.values;
}

void prepareFft960() {
    std::call_once(gOnce, makePlans);
}

void fft960Forward(const float* in, float* spectrum) {
    prepareFft960();
    fftwf_execute_dft_r2c(gForward, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(spectrum));
}

void fft960Inverse(float* spectrum, float* out) {
    prepareFft960();
    fftwf_execute_dft_c2r(gInverse, reinterpret_cast<fftwf_complex*>(spectrum), out);
}

}  // namespace kavru::ns
