// The noise suppression's real-time costs: one high-model hop (AVX2 and the
// baseline, both file widths), one medium frame, the resampler and the
// engine at off. A hop covers 10 ms of audio: the real-time factor is the
// time per hop divided by 10 ms.
#include "noise_suppression/core/engine.h"
#include "noise_suppression/core/high.h"
#include "noise_suppression/core/high_kernels.h"
#include "noise_suppression/core/wideband.h"
#include "noise_suppression/testing/synthetic_weights.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace kavru::ns;

std::vector<float> voice(size_t n, float scale) {
    std::vector<float> out(n);
    uint32_t state = 99;
    for (size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) * 0x1p-23 - 1.0;
        out[i] = static_cast<float>(scale * (0.3 * std::sin(2 * M_PI * 150.0 * i / 48000.0) + 0.05 * noise));
    }
    return out;
}

void highHop(benchmark::State& state, int bits, bool baseline) {
    if (!baseline && !avx2Kernels()) {
        state.SkipWithError("no AVX2 here");
        return;
    }
    forceBaselineKernels(baseline);
    const std::vector<uint8_t> blob = testing::seededWeights(bits);
    KavruHigh* model = nullptr;
    kavru_high_create(blob.data(), blob.size(), &model);
    const std::vector<float> input = voice(480 * 100, 1.0f);
    std::vector<float> out(480);
    size_t hop = 0;
    for (auto _ : state) {
        kavru_high_process(model, input.data() + 480 * (hop++ % 100), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    kavru_high_destroy(model);
    forceBaselineKernels(false);
}

void BM_HighHop16Avx2(benchmark::State& s) {
    highHop(s, 16, false);
}
void BM_HighHop16Baseline(benchmark::State& s) {
    highHop(s, 16, true);
}
void BM_HighHop32Avx2(benchmark::State& s) {
    highHop(s, 32, false);
}
void BM_HighHop32Baseline(benchmark::State& s) {
    highHop(s, 32, true);
}
BENCHMARK(BM_HighHop16Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighHop16Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighHop32Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighHop32Baseline)->Unit(benchmark::kMillisecond);

void BM_MediumFrame(benchmark::State& state) {
    void* memory = std::aligned_alloc(64, (kavru_medium_state_size() + 63) & ~size_t{63});
    auto* medium = static_cast<KavruMedium*>(memory);
    kavru_medium_init(medium);
    const std::vector<float> input = voice(480 * 100, 8000.0f);
    std::vector<float> frame(480);
    size_t k = 0;
    for (auto _ : state) {
        std::copy_n(input.data() + 480 * (k++ % 100), 480, frame.data());
        kavru_medium_process_frame(medium, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    std::free(memory);
}
BENCHMARK(BM_MediumFrame)->Unit(benchmark::kMicrosecond);

void BM_ResamplerRoundTrip(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kavru_ns_wideband_init();
    WidebandState wide;
    widebandClear(wide);
    std::vector<float> frame = voice(static_cast<size_t>(n), 8000.0f);
    for (auto _ : state) {
        kavru_ns_wideband_up(&wide, n, frame.data(), wide.work);
        kavru_ns_wideband_down(&wide, n, wide.work, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_ResamplerRoundTrip)->Arg(80)->Arg(160)->Arg(320)->Unit(benchmark::kMicrosecond);

// Two channels through the engine: off, medium, and off with 6 dB of gain.
void engineFrame(benchmark::State& state, int level, double gainDb) {
    Engine engine(NsClock::steady());
    engine.load();
    engine.setLevel(level);
    engine.setGain(gainDb);
    std::vector<float> a = voice(480, 8000.0f), b = voice(480, 6000.0f);
    float* channels[2] = {a.data(), b.data()};
    for (auto _ : state) {
        engine.process(channels, 2, 480);
        benchmark::DoNotOptimize(a.data());
    }
}
void BM_EngineOff(benchmark::State& s) {
    engineFrame(s, 0, 0.0);
}
void BM_EngineOffWithGain(benchmark::State& s) {
    engineFrame(s, 0, 6.0);
}
void BM_EngineMediumTwoChannels(benchmark::State& s) {
    engineFrame(s, 1, 0.0);
}
BENCHMARK(BM_EngineOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineOffWithGain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineMediumTwoChannels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
