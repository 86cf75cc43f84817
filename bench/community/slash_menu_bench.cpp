// The slash menu over 500 commands (25 bots of 20 commands): what one
// keystroke costs, from the composer text to the shown groups and the
// highlight.

#include "bench/community/slash_bench_bots.h"
#include "bench/support/bench_support.h"
#include "core/community/slash_menu.h"

#include <benchmark/benchmark.h>

namespace {

using kavru::community::ChannelSlashMenuState;

void BM_SlashKeystrokeOverFiveHundredCommands(benchmark::State& state) {
    const auto bots = kavru::bench::slashBenchBots();
    const QString texts[] = {QStringLiteral("/"),        QStringLiteral("/r"),      QStringLiteral("/IST"),
                             QStringLiteral("/helper1"), QStringLiteral("/roll0 "), QStringLiteral("/zzz")};
    const QString& text = texts[state.range(0)];
    ChannelSlashMenuState menu;
    for (auto _ : state) {
        menu.update(bots, text);
        benchmark::DoNotOptimize(menu.highlight());
        benchmark::DoNotOptimize(menu.shown());
    }
    state.SetLabel(text.toStdString());
}
BENCHMARK(BM_SlashKeystrokeOverFiveHundredCommands)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
