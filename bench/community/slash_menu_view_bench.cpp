// The channel's slash menu over 500 commands (25 bots of 20 commands), as
// the view gets it on one keystroke: the composer text parsed, the groups
// filtered, the highlight, and the items the menu draws.

#include "bench/community/slash_bench_bots.h"
#include "bench/support/bench_support.h"
#include "features/channel/channel_popups.h"
#include "l10n/app_localizations.h"

#include <benchmark/benchmark.h>

namespace {

using kavru::community::ChannelSlashMenuState;

void BM_SlashMenuItemsPerKeystroke(benchmark::State& state) {
    const auto bots = kavru::bench::slashBenchBots();
    const QString texts[] = {QStringLiteral("/"), QStringLiteral("/r"), QStringLiteral("/IST"),
                             QStringLiteral("/helper1"), QStringLiteral("/zzz")};
    const QString& text = texts[state.range(0)];
    const kavru::AppLocalizations& words = kavru::lookupAppLocalizations(QStringLiteral("en"));
    ChannelSlashMenuState menu;
    for (auto _ : state) {
        menu.update(bots, text);
        benchmark::DoNotOptimize(menu.highlight());
        benchmark::DoNotOptimize(kavru::channel::slashMenuItems(words, menu.shown()));
    }
    state.SetLabel(text.toStdString());
}
BENCHMARK(BM_SlashMenuItemsPerKeystroke)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
