#pragma once

// What every benchmark program shares: its main (a Qt application of the
// kind it needs, then Google Benchmark) and the percentile counters of a
// list of samples.

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace kavru::bench {

enum class QtApp {
    // QCoreApplication: no windows.
    core,
    // QGuiApplication on the offscreen platform with the software scene
    // graph, unless the environment chooses others.
    gui,
};

// Runs the benchmarks named on the command line inside a Qt application;
// `teardown` runs before the application goes (fixtures holding windows).
int runBenchmarks(int argc, char** argv, QtApp app, const std::function<void()>& teardown = {});

// The value below which `fraction` of the samples lie (nearest rank over the
// sorted samples); 0 for none.
double percentileOf(const std::vector<double>& sorted, double fraction);

// Sorts the samples and reports "p50_ms", "p95_ms" and "max_ms".
void reportFrameTimes(benchmark::State& state, std::vector<double>& frameMs);

}  // namespace kavru::bench
