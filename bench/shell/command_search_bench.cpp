// The command menu's search over 10,000 hits: what one keystroke costs
// (folding the query, matching every title, the groups), and what building
// the search over a fresh index costs when the menu opens.

#include "features/shell/command_search.h"

#include <benchmark/benchmark.h>

namespace {

using kavru::shell::CommandHit;
using kavru::shell::CommandIndex;
using kavru::shell::CommandKind;
using kavru::shell::CommandSearch;

// Builds a synthetic index and times two costs over it: a single query against a ready search, and
// the making of the search itself. Both benchmarks build their index before the timed loop, so its
// cost stays out of the results. Hits are dealt to the four kinds in turn, which gives 2,500 of
// each at 10,000.
CommandIndex indexOf(int total) {
    static const char* const words[] = {"İstanbul", "deniz", "Çay", "kavru", "ışık", "team", "Öykü", "proje"};
    CommandIndex index;
    for (int i = 0; i < total; ++i) {
        CommandHit hit;
        hit.id = QString::number(i);
        // The first word changes with every hit and the second with every eighth: i = 10 gives
        // "Çay deniz 10", a channel.
        hit.title = QStringLiteral("%1 %2 %3")
                        .arg(QString::fromUtf8(words[i % 8]), QString::fromUtf8(words[(i / 8) % 8]))
                        .arg(i);
        hit.conversationId = hit.id;
        hit.lastActivityMs = i;
        switch (i % 4) {
        case 0:
            hit.kind = CommandKind::person;
            index.people.push_back(hit);
            break;
        case 1:
            hit.kind = CommandKind::chat;
            index.chats.push_back(hit);
            break;
        case 2:
            hit.kind = CommandKind::channel;
            index.channels.push_back(hit);
            break;
        default:
            hit.kind = CommandKind::server;
            index.servers.push_back(hit);
            break;
        }
    }
    return index;
}

void BM_QueryOverTenThousandHits(benchmark::State& state) {
    const CommandIndex index = indexOf(10'000);
    const CommandSearch search(index, QStringLiteral("en"));
    // No title contains "zzz", so that query has nothing to find; the last one is empty.
    const QString queries[] = {QStringLiteral("ist"), QStringLiteral("proje 99"), QStringLiteral("zzz"),
                               QStringLiteral("")};
    const QString& query = queries[state.range(0)];
    for (auto _ : state) {
        auto groups = search.query(query);
        benchmark::DoNotOptimize(groups);
    }
}
// DenseRange includes both ends, so 0 to 3 covers the four queries. A new query needs a wider
// range too.
BENCHMARK(BM_QueryOverTenThousandHits)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_BuildSearchOverTenThousandHits(benchmark::State& state) {
    const CommandIndex index = indexOf(10'000);
    for (auto _ : state) {
        // Made anew each time, so destroying the search is timed as well.
        CommandSearch search(index, QStringLiteral("en"));
        benchmark::DoNotOptimize(search);
    }
}
BENCHMARK(BM_BuildSearchOverTenThousandHits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
