// Stream delivery cost: events published and delivered per second on one
// core, against a naive baseline that posts one queued call per event per
// listener.
#include "base/async/event_loop.h"
#include "base/stream/stream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

using namespace kavru;

namespace {

constexpr int kBatch = 1024;

// Publishes a batch of events, then runs the loop until every listener has
// them all. Items processed = events published.
template <class T, class Make>
void publishBatches(benchmark::State& state, Make make) {
    const int listeners = static_cast<int>(state.range(0));
    Stream<T> stream;
    int64_t delivered = 0;
    std::vector<Subscription> subs;
    for (int i = 0; i < listeners; ++i) {
        subs.push_back(stream.listen([&delivered](const T& v) {
            benchmark::DoNotOptimize(&v);
            ++delivered;
        }));
    }
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            stream.add(make(i));
        }
        drainEvents();
    }
    if (delivered != static_cast<int64_t>(state.iterations()) * kBatch * listeners) {
        state.SkipWithError("lost events");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["deliveries/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    state.counters["ns/event"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StreamIntBatched(benchmark::State& state) {
    publishBatches<int>(state, [](int i) { return i; });
}
BENCHMARK(BM_StreamIntBatched)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

struct Frame {
    std::string type;
    std::string payload;
};

void BM_StreamFrameBatched(benchmark::State& state) {
    publishBatches<Frame>(state, [](int i) {
        return Frame{"new_message", std::string(64, static_cast<char>('a' + i % 26))};
    });
}
BENCHMARK(BM_StreamFrameBatched)->Arg(1)->Arg(4)->UseRealTime();

// One event per delivery round: the worst case, one queued call per event.
// Only posted events are run (no polling of sockets and timers), so this is
// the stream's own cost plus Qt's posting.
void BM_StreamIntOneByOne(benchmark::State& state) {
    Stream<int> stream;
    int64_t delivered = 0;
    auto sub = stream.listen([&delivered](int) { ++delivered; });
    for (auto _ : state) {
        stream.add(1);
        QCoreApplication::sendPostedEvents();
    }
    if (delivered != static_cast<int64_t>(state.iterations())) {
        state.SkipWithError("lost events");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ns/event"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StreamIntOneByOne)->UseRealTime();

// Baseline: a queued call per event per listener.
void BM_NaiveQueuedCallPerEvent(benchmark::State& state) {
    const int listeners = static_cast<int>(state.range(0));
    QObject context;
    int64_t delivered = 0;
    std::vector<std::function<void(int)>> fns(static_cast<size_t>(listeners), [&delivered](int) { ++delivered; });
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            for (auto& fn : fns) {
                QMetaObject::invokeMethod(
                    &context, [&fn, i] { fn(i); }, Qt::QueuedConnection);
            }
        }
        drainEvents();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ns/event"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NaiveQueuedCallPerEvent)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
