// Local database costs, measured through the worker thread and back to the
// UI loop: one inbound message row per rerunnable transaction, the thread
// window of 500 rows out of 100,000, the newest message of 1,000
// conversations, and the local-data wipe of 1,000,000 messages with the
// longest stall the UI loop saw meanwhile.

#include "core/storage/app_database.h"
#include "platform/keychain/memory_keychain_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace kavru::storage;

namespace {

struct Fixture {
    QTemporaryDir dir;
    kavru::MemoryKeychainStore keychain;
    std::unique_ptr<AppDatabase> db;
    Fixture() {
        AppDatabaseOptions o;
        o.folder = dir.path();
        db = std::make_unique<AppDatabase>(kavru::Clock::system(), keychain, QStringList{}, o);
        QCoro::waitFor(db->open());
    }
};

MessagesCompanion inbound(const QString& id, const QString& conv, int64_t createdMs) {
    auto m = MessagesCompanion::insert(id, conv, QStringLiteral("peer"), QStringLiteral("hello there, a short message"),
                                       1, 2);
    m.createdAt = fromEpochMs(createdMs);
    return m;
}

// Fills `conversations` conversations with `perConversation` messages each.
void fill(AppDatabase& db, int conversations, int perConversation) {
    QCoro::waitFor(db.transaction([=](Conn& c) {
        int64_t n = 0;
        for (int k = 0; k < conversations; ++k) {
            const QString conv = QStringLiteral("conv-%1").arg(k);
            q::insertConversationIfAbsent(c, ConversationsCompanion::insert(conv, QStringLiteral("peer")));
            for (int i = 0; i < perConversation; ++i, ++n)
                q::insertMessage(c, inbound(QStringLiteral("m-%1").arg(n), conv, 1'700'000'000'000 + n), 0);
        }
    }));
}

// One coroutine on the UI loop stores rows one after another, awaiting
// each transaction before it starts the next (the intake's sequential case).
void BM_InboundRowPerRerunnableTransaction(benchmark::State& state) {
    Fixture f;
    QCoro::waitFor(f.db->run(q::insertConversationIfAbsent, ConversationsCompanion::insert("c", "peer")));
    constexpr int kBatch = 256;
    int64_t n = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        QEventLoop loop;
        [](AppDatabase* db, int64_t* n, QEventLoop* loop) -> QCoro::Task<void> {
            for (int i = 0; i < kBatch; ++i, ++*n) {
                const auto row = inbound(QStringLiteral("in-%1").arg(*n), QStringLiteral("c"), 1'700'000'000'000 + *n);
                const auto at = fromEpochMs(1'700'000'000'000 + *n);
                // Named: GCC 12 destroys a capturing closure written inside co_await twice.
                const auto store = [row, at](Conn& c) {
                    q::insertMessage(c, row, 0);
                    q::updateConversationOnNewMessage(c, QStringLiteral("c"), at, true);
                };
                co_await db->rerunnableTransaction(store);
            }
            loop->quit();
        }(f.db.get(), &n, &loop);
        loop.exec();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    // Process CPU (UI loop and worker together) per transaction.
    state.counters["cpu_us_per_txn"] =
        1e6 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC / double(state.iterations() * kBatch);
}
BENCHMARK(BM_InboundRowPerRerunnableTransaction)->UseRealTime()->MinTime(2.0);

// The same transactions with up to 64 in flight, as the intake issues them
// when frames arrive in bursts.
void BM_InboundRowsPipelined(benchmark::State& state) {
    Fixture f;
    QCoro::waitFor(f.db->run(q::insertConversationIfAbsent, ConversationsCompanion::insert("c", "peer")));
    constexpr int kBatch = 64;
    int64_t n = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        int left = kBatch;
        QEventLoop loop;
        for (int i = 0; i < kBatch; ++i, ++n) {
            const auto row = inbound(QStringLiteral("in-%1").arg(n), QStringLiteral("c"), 1'700'000'000'000 + n);
            const auto at = fromEpochMs(1'700'000'000'000 + n);
            [](AppDatabase* db, MessagesCompanion row, DateTime at, int* left, QEventLoop* loop) -> QCoro::Task<void> {
                // Named: GCC 12 destroys a capturing closure written inside co_await twice.
                const auto store = [row, at](Conn& c) {
                    q::insertMessage(c, row, 0);
                    q::updateConversationOnNewMessage(c, QStringLiteral("c"), at, true);
                };
                co_await db->rerunnableTransaction(store);
                if (--*left == 0) loop->quit();
            }(f.db.get(), row, at, &left, &loop);
        }
        if (left > 0) loop.exec();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["cpu_us_per_txn"] =
        1e6 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC / double(state.iterations() * kBatch);
}
BENCHMARK(BM_InboundRowsPipelined)->UseRealTime()->MinTime(2.0);

void BM_ThreadWindow500Of100k(benchmark::State& state) {
    Fixture f;
    fill(*f.db, 1, 100'000);
    for (auto _ : state) {
        auto rows =
            QCoro::waitFor(f.db->run([](Conn& c) { return q::threadWindow(c, QStringLiteral("conv-0"), 500); }));
        if (rows.size() != 500) state.SkipWithError("wrong window");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ThreadWindow500Of100k)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LatestMessagesOf1000Conversations(benchmark::State& state) {
    Fixture f;
    fill(*f.db, 1000, 100);
    for (auto _ : state) {
        auto latest = QCoro::waitFor(f.db->run(q::latestMessages));
        if (latest.size() != 1000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(latest);
    }
}
BENCHMARK(BM_LatestMessagesOf1000Conversations)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WipeOfOneMillionMessages(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f;
        fill(*f.db, 100, 10'000);
        // A 1 ms ticker on the UI loop: its largest gap is the longest stall.
        QElapsedTimer sinceTick;
        int64_t worstGapMs = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { worstGapMs = std::max<int64_t>(worstGapMs, sinceTick.restart()); });
        ticker.start(1);
        sinceTick.start();
        state.ResumeTiming();
        QCoro::waitFor(f.db->wipeLocalData());
        state.PauseTiming();
        ticker.stop();
        state.counters["ui_worst_gap_ms"] = static_cast<double>(worstGapMs);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WipeOfOneMillionMessages)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
