/*
 * Runs Google Benchmark inside a Qt application that outlives the benchmarks and the teardown, and
 * turns samples into percentile counters by sorting once, then indexing.
 */
#include "bench/support/bench_support.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <memory>

namespace kavru::bench {

int runBenchmarks(int argc, char** argv, QtApp app, const std::function<void()>& teardown) {
    std::unique_ptr<QCoreApplication> application;
    if (app == QtApp::gui) {
        // Must precede the QGuiApplication constructor, which picks its platform plugin from the
        // environment.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so anything left after the program name
    // is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (teardown) teardown();
    return 0;
}

double percentileOf(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    // Truncates to an index: 10 samples at 0.95 give 9, the last; at 1.0 the clamp turns 10 into
    // 9.
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size()));
    return sorted[std::min(sorted.size() - 1, at)];
}

void reportFrameTimes(benchmark::State& state, std::vector<double>& frameMs) {
    std::sort(frameMs.begin(), frameMs.end());
    // Without samples no counters are set, and back() needs a non-empty vector.
    if (frameMs.empty()) return;
    state.counters["p50_ms"] = percentileOf(frameMs, 0.50);
    state.counters["p95_ms"] = percentileOf(frameMs, 0.95);
    state.counters["max_ms"] = frameMs.back();
}

}  // namespace kavru::bench
