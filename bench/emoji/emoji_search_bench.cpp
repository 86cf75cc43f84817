// Emoji search over the whole bundled catalogue, as the picker's search
// field runs it on every keystroke; building a language's index is
// measured apart, since it happens once per process and language.

#include "shared/emoji/emoji_catalogue.h"

#include <QCoreApplication>
#include <QFile>

#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

namespace {

using kavru::emoji::BundledEmojiAsset;
using kavru::emoji::EmojiCatalogue;

QByteArray assetText() {
    QFile file(QString::fromLatin1(BundledEmojiAsset::kPath));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void BM_ParseCatalogue(benchmark::State& state) {
    const QByteArray text = assetText();
    for (auto _ : state) {
        EmojiCatalogue catalogue = EmojiCatalogue::parse(text);
        benchmark::DoNotOptimize(catalogue);
    }
}
BENCHMARK(BM_ParseCatalogue)->Unit(benchmark::kMillisecond);

void BM_BuildIndex(benchmark::State& state, const char* language) {
    const QByteArray text = assetText();
    for (auto _ : state) {
        state.PauseTiming();
        EmojiCatalogue catalogue = EmojiCatalogue::parse(text);
        state.ResumeTiming();
        catalogue.prepare(QString::fromLatin1(language));
        benchmark::DoNotOptimize(catalogue);
    }
}
BENCHMARK_CAPTURE(BM_BuildIndex, en, "en")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildIndex, tr, "tr")->Unit(benchmark::kMillisecond);

// One keystroke: the query typed so far, searched over the whole catalogue
// with the index already built. Each iteration types the whole word, so the
// time per keystroke is the inverse of items_per_second.
void BM_SearchPerKeystroke(benchmark::State& state, const char* language, const char* word) {
    const EmojiCatalogue catalogue = EmojiCatalogue::parse(assetText());
    const QString lang = QString::fromLatin1(language);
    catalogue.prepare(lang);
    const QString typed = QString::fromUtf8(word);
    size_t found = 0;
    for (auto _ : state) {
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            found += catalogue.search(typed.left(n), lang).size();
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * typed.size());
}
BENCHMARK_CAPTURE(BM_SearchPerKeystroke, en_smiling_face, "en", "smiling face")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchPerKeystroke, en_a, "en", "a")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchPerKeystroke, tr_kirmizi_kalp, "tr", "kırmızı kalp")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
