// Speed of the notifications over a real local database in a temporary
// folder:
//
// - lines: `conversationLines` of a conversation with 10,000 unread messages
//   and 8 waiting reactions (the worker hop included), as every draw of a
//   busy conversation reads it;
// - backlog: 10,000 stored messages of 20 conversations announced at
//   reconnection, 100 per loop turn as socket reads deliver them, through the
//   message notifier to a facility that answers each draw one loop turn
//   later. Reported: draws (Notify calls) per conversation, whether every
//   conversation's last draw shows its newest message, and the longest gap of
//   a 5 ms ticker on the UI loop.

#include "core/notification/message_notifier.h"
#include "core/notification/notification_ids.h"
#include "core/notification/notification_presenter.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "platform/keychain/memory_keychain_store.h"
#include "platform/notifications/fake_notification_facility.h"

#include "base/async/event_loop.h"
#include "base/async/spawn.h"
#include "base/random/random_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>

namespace kavru::notification {
namespace {

constexpr int64_t kStartMs = 1'700'000'000'000;

template <class T>
T runOnLoop(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    auto drive = [](QCoro::Task<T> t, std::optional<T>& result, QEventLoop& l) -> QCoro::Task<void> {
        result = co_await std::move(t);
        l.quit();
    };
    auto running = drive(std::move(task), out, loop);
    if (!out) loop.exec();
    return std::move(*out);
}

void runVoid(QCoro::Task<void> task) {
    bool done = false;
    QEventLoop loop;
    auto drive = [](QCoro::Task<void> t, bool& finished, QEventLoop& l) -> QCoro::Task<void> {
        co_await std::move(t);
        finished = true;
        l.quit();
    };
    auto running = drive(std::move(task), done, loop);
    if (!done) loop.exec();
}

struct Database {
    QTemporaryDir dir;
    MemoryKeychainStore keychain;
    std::unique_ptr<storage::AppDatabase> db;
    Database() {
        storage::AppDatabaseOptions o;
        o.folder = dir.filePath("data");
        db = std::make_unique<storage::AppDatabase>(Clock::system(), keychain, QStringList{}, o);
        runVoid(db->open());
    }
    // `perConversation` messages from "bob" in each conversation, all unread.
    void fill(const QStringList& conversations, int perConversation, int reactions) {
        const auto job = [conversations, perConversation, reactions](storage::Conn& c) {
            {
                for (const QString& id : conversations) {
                    auto row = storage::ConversationsCompanion::insert(id, QStringLiteral("bob"));
                    row.unreadCount = perConversation;
                    storage::q::insertConversationIfAbsent(c, row);
                    for (int i = 0; i < perConversation; ++i) {
                        const int64_t at = kStartMs + i * 10;
                        auto m = storage::MessagesCompanion::insert(id + QStringLiteral("-%1").arg(i), id,
                                                                    QStringLiteral("bob"),
                                                                    QStringLiteral("message number %1").arg(i), 11, 2);
                        m.createdAt = storage::fromEpochMs(at);
                        storage::q::insertMessage(c, m, at);
                    }
                    auto own = storage::MessagesCompanion::insert(id + QStringLiteral("-own"), id, QStringLiteral("me"),
                                                                  QStringLiteral("mine"), 0, 1);
                    own.createdAt = storage::fromEpochMs(kStartMs - 1000);
                    storage::q::insertMessage(c, own, kStartMs - 1000);
                    for (int r = 0; r < reactions; ++r)
                        c.execute(
                            QStringLiteral("INSERT INTO message_reactions (message_id, reactor_id, emoji, "
                                           "server_ts, reacted, waiting_since) VALUES (?, ?, '👍', ?, 1, ?)"),
                            {id + QStringLiteral("-own"), QStringLiteral("r%1").arg(r), kStartMs + r, kStartMs + r});
                }
            }
        };
        runVoid(db->transaction(job));
    }
};

const AppLocalizations& english() {
    return lookupAppLocalizations(QStringLiteral("en"));
}

// CPU time of the whole process (UI loop and database worker): on a shared
// machine the wall time also pays for other programs' use of the cores.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_ConversationLines10kUnread(benchmark::State& state) {
    Database data;
    data.fill({QStringLiteral("c1")}, 10'000, 8);
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        auto lines = runOnLoop(conversationLines(*data.db, english(), QStringLiteral("c1"), 2, QStringLiteral("me")));
        cpu += processCpuSeconds() - before;
        benchmark::DoNotOptimize(lines.waiting);
        if (lines.waiting != 10'008) state.SkipWithError("wrong count");
    }
    state.counters["cpu_ms"] = 1e3 * cpu / double(state.iterations());
}
BENCHMARK(BM_ConversationLines10kUnread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class Me final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override {
        const std::optional<QString> id = QStringLiteral("me");
        co_return id;
    }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

class NoSend final : public MessageSendPort, public NotificationSocket {
public:
    QCoro::Task<sync::MessageSendResult> send(QString, QString, std::optional<storage::Message>) override {
        co_return sync::MessageSendSuccess{};
    }
    void sendRead(const QString&, int64_t) override {}
    void sendChannelMessage(const QString&, const QString&, const QString&, std::optional<int64_t>) override {}
    Subscription onChannelEvent(std::function<void(const CommunityEvent&)>) override { return {}; }
};

// A facility whose every draw is answered one loop turn later, like a bus
// round trip; it counts draws per id and keeps the last body.
class TurnFacility final : public platform::NotificationFacility {
public:
    std::map<int, int> draws;
    std::map<int, QString> lastBody;
    QCoro::Task<void> initialize(std::vector<platform::NotificationCategory>,
                                 platform::NotificationResponseHandler) override {
        co_return;
    }
    QCoro::Task<void> show(platform::NotificationRequest request) override {
        ++draws[request.id];
        lastBody[request.id] = request.body;
        Completer<void> answered;
        postToThisThread([answered]() mutable { answered.complete(); });
        auto wait = answered.future();
        co_await std::move(wait);
    }
    QCoro::Task<std::vector<platform::ShownNotification>> shown() override { co_return {}; }
    QCoro::Task<void> cancel(int) override { co_return; }
    QCoro::Task<void> cancelAll() override { co_return; }
    QCoro::Task<std::optional<platform::NotificationResponse>> launchResponse() override { co_return std::nullopt; }
};

void BM_Backlog10kIn20Conversations(benchmark::State& state) {
    constexpr int kConversations = 20;
    constexpr int kPer = 500;
    QStringList ids;
    for (int i = 0; i < kConversations; ++i) ids << QStringLiteral("conv-%1").arg(i);
    Database data;
    data.fill(ids, kPer, 0);
    MemoryKeychainStore keychain;
    NotificationPreviewToggleService previews(keychain);
    ReadReceiptToggleService receipts(keychain);
    Me me;
    NoSend port;
    SeededRandom random(1);
    double drawsPerConversation = 0;
    double newestShown = 0;
    int64_t worstGapMs = 0;
    for (auto _ : state) {
        TurnFacility facility;
        DesktopWsMessageNotifier notifier(MessageNotifierDeps{[]() -> const AppLocalizations& { return english(); },
                                                              facility, *data.db, me, previews, receipts, port, port,
                                                              random, [] { return int64_t(1); }, QString()});
        QElapsedTimer gap;
        int64_t worst = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] { worst = std::max<int64_t>(worst, gap.restart()); });
        gap.start();
        ticker.start();
        // 100 announcements per loop turn, round robin over the conversations.
        int sent = 0;
        QEventLoop loop;
        std::function<void()> batch = [&] {
            for (int k = 0; k < 100 && sent < kConversations * kPer; ++k, ++sent) {
                sync::InboundMessageStored stored;
                stored.conversationId = ids.at(sent % kConversations);
                spawn(notifier.showForStoredMessage(stored), "backlog draw");
            }
            if (sent < kConversations * kPer) postToThisThread(batch);
        };
        postToThisThread(batch);
        // Settled: every conversation drawn and no draw in flight for a while.
        QTimer settle;
        settle.setInterval(50);
        int quiet = 0;
        int lastTotal = -1;
        QObject::connect(&settle, &QTimer::timeout, [&] {
            int total = 0;
            for (const auto& [id, n] : facility.draws) total += n;
            quiet = (sent == kConversations * kPer && total == lastTotal) ? quiet + 1 : 0;
            lastTotal = total;
            if (quiet >= 3) loop.quit();
        });
        settle.start();
        loop.exec();
        ticker.stop();
        int total = 0;
        int newest = 0;
        for (const QString& id : ids) {
            const int nid = notificationIdOf(id);
            total += facility.draws[nid];
            if (facility.lastBody[nid].startsWith(QStringLiteral("message number %1").arg(kPer - 1))) ++newest;
        }
        drawsPerConversation = double(total) / kConversations;
        newestShown = double(newest) / kConversations;
        worstGapMs = std::max(worstGapMs, worst);
    }
    state.counters["notify_per_conversation"] = drawsPerConversation;
    state.counters["last_draw_newest"] = newestShown;
    state.counters["worst_loop_gap_ms"] = double(worstGapMs);
}
BENCHMARK(BM_Backlog10kIn20Conversations)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace kavru::notification

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
