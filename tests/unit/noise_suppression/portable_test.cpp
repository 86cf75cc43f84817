// The engine as built for processors other than x86 (the portable kernels,
// no floating-point control), built and run here on x86 all the same.
#include "noise_suppression/core/denormals.h"
#include "noise_suppression/core/engine.h"
#include "noise_suppression/core/high_kernels.h"
#include "noise_suppression/testing/synthetic_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kavru::ns {
namespace {

static_assert(!FlushDenormals::kFlushes, "the portable build leaves the floating-point control alone");

TEST(PortableBuild, RunsThePortableKernelsWhateverTheProcessorHas) {
    forceBaselineKernels(false);
    EXPECT_EQ(avx2Kernels(), nullptr);
    EXPECT_STREQ(activeKernels().name, "baseline");
    EXPECT_EQ(&activeKernels(), &baselineKernels());
}

std::vector<float> portableNoiseFrame(uint32_t& state) {
    std::vector<float> frame(480);
    for (float& v : frame) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>((static_cast<double>(state >> 8) * 0x1p-23 - 1.0) * 1000.0);
    }
    return frame;
}

// Medium holds steady noise down after its first second, and high gives
// what the model alone gives: the engine works without the x86 parts.
TEST(PortableBuild, TheEngineFiltersAtBothLevels) {
    const std::vector<uint8_t> weights = testing::seededWeights(16);
    ManualNsClock clock;
    Engine medium(clock), high(clock);
    ASSERT_EQ(medium.load(), 1);
    ASSERT_EQ(high.load(), 1);
    ASSERT_EQ(high.prepareHigh(weights.data(), weights.size()), 0);
    medium.setLevel(1);
    high.setLevel(2);
    KavruHigh* alone = nullptr;
    ASSERT_EQ(kavru_high_create(weights.data(), weights.size(), &alone), 0);
    uint32_t state = 12345;
    double in = 0, out = 0;
    for (int k = 0; k < 200; ++k) {
        std::vector<float> a = portableNoiseFrame(state);
        std::vector<float> b = a, model = a;
        for (float& v : model) {
            if (k >= 150) {
                in += static_cast<double>(v) * v;
            }
            v /= 32768.0f;
        }
        kavru_high_process(alone, model.data(), model.data());
        float* first[1] = {a.data()};
        float* second[1] = {b.data()};
        medium.process(first, 1, 480);
        high.process(second, 1, 480);
        for (size_t i = 0; i < 480; ++i) {
            if (k >= 150) {
                out += static_cast<double>(a[i]) * a[i];
            }
            if (k >= 5) {  // past the warm-up and crossfade
                ASSERT_NEAR(b[i], model[i] * 32768.0f, 0.01f) << k << ", " << i;
            }
        }
    }
    kavru_high_destroy(alone);
    EXPECT_LE(10 * std::log10(out / in), -10.0);
}

}  // namespace
}  // namespace kavru::ns
