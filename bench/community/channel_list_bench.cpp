// Speed of a server's channel list over a real local database in a
// temporary folder: 500 channels (400 text, 50 voice, 50 secret the user
// reads, a tenth of the text channels muted), every text channel with
// unread messages. Each sample is one live message in one text channel,
// from the unread store's signal to the redrawn state. Reported: the redraw
// time (p50, p95, max) and how many rows differ from the state before (one
// row changes, so a keyed list model touches one delegate).

#include "core/community/community_unread.h"
#include "core/community/server_channels_bloc.h"
#include "core/social/presence_stores.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "platform/keychain/memory_keychain_store.h"

#include "bench/support/bench_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace kavru::community {
namespace {

constexpr int kText = 400;
constexpr int kVoice = 50;
constexpr int kSecret = 50;

class BenchChannelPorts final : public ServerChannelsPorts {
public:
    std::vector<ChannelSummary> channels;
    QCoro::Task<ChannelListing> listChannels(QString) override {
        ChannelListing listing{channels, true};
        co_return listing;
    }
    QCoro::Task<void> createChannel(QString, ChannelKind, QString, QStringList) override { co_return; }
    QCoro::Task<void> renameChannel(QString, QString) override { co_return; }
    QCoro::Task<void> deleteChannel(QString) override { co_return; }
    QCoro::Task<void> reorderChannels(QString, QStringList) override { co_return; }
    QCoro::Task<std::vector<Role>> listRoles(QString) override { co_return std::vector<Role>{}; }
    QCoro::Task<NotificationLevelState> channelLevel(QString channelId) override {
        const bool muted = channelId.endsWith(QLatin1Char('0'));
        co_return NotificationLevelState{muted ? NotificationLevel::never : NotificationLevel::everyMessage, false};
    }
    Subscription watchLevels(std::function<void()>) override { return {}; }
    void pullUnread(const QString&) override {}
    QCoro::Task<void> clearSecretChannels(QStringList) override { co_return; }
    QCoro::Task<void> pruneChannelMedia(QSet<QString>) override { co_return; }
    void forgetDraft(const QString&) override {}
};

QString benchChannelId(const char* prefix, int i) {
    return QString::fromLatin1(prefix) + QString::number(i);
}

void runBenchTask(QCoro::Task<void> task) {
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

void BM_Redraw500Channels(benchmark::State& state) {
    QTemporaryDir dir;
    MemoryKeychainStore keychain;
    storage::AppDatabaseOptions options;
    options.folder = dir.filePath("data");
    storage::AppDatabase db(Clock::system(), keychain, QStringList{}, options);
    runBenchTask(db.open());

    BenchChannelPorts ports;
    CommunityUnreadStore unread;
    social::ServerPermissionsNudge nudge;
    int64_t position = 0;
    for (int i = 0; i < kText; ++i) {
        ports.channels.push_back(ChannelSummary{benchChannelId("t", i), ChannelKind::text, position++,
                                                QStringLiteral("text ") + QString::number(i), std::nullopt,
                                                Permissions{Permission::viewChannel}});
        unread.arrived(benchChannelId("t", i), 1, i % 7 == 0);
    }
    for (int i = 0; i < kSecret; ++i) {
        const QString id = benchChannelId("s", i);
        ports.channels.push_back(ChannelSummary{id, ChannelKind::secret, position++, id,
                                                ReaderList{{"owner", "me"}, 1, true, {}}, std::nullopt});
        if (i % 2 == 0) runBenchTask(db.run(storage::q::bumpSecretChannelUnread, id, false));
    }
    for (int i = 0; i < kVoice; ++i) {
        ports.channels.push_back(ChannelSummary{benchChannelId("v", i), ChannelKind::voice, position++,
                                                benchChannelId("v", i), std::nullopt, std::nullopt});
    }

    ServerChannelsBloc bloc(ports, db, unread, nudge, QStringLiteral("server"));
    std::vector<ServerChannelRow> before;
    double changedRows = 0;
    int redraws = 0;
    QEventLoop* waiting = nullptr;
    Subscription watching = bloc.stream().listen([&](const ServerChannelsState& s) {
        const auto* ready = std::get_if<ServerChannelsReady>(&s);
        if (!ready) return;
        if (!before.empty() && before.size() == ready->rows.size()) {
            int changed = 0;
            for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] == ready->rows[i] ? 0 : 1;
            changedRows += changed;
            ++redraws;
        }
        before = ready->rows;
        if (waiting) waiting->quit();
    });
    {
        QEventLoop loop;
        waiting = &loop;
        bloc.add(ServerChannelsLoadRequested{});
        loop.exec();
        // The first state may be the local copy; wait for the listing.
        while (bloc.state().index() != 2 || std::get<ServerChannelsReady>(bloc.state()).rows.size() < 500) loop.exec();
        waiting = nullptr;
    }
    changedRows = 0;
    redraws = 0;

    std::vector<double> samples;
    int64_t message = 2;
    int turn = 0;
    for (auto _ : state) {
        const QString id = benchChannelId("t", turn++ % kText);
        QEventLoop loop;
        waiting = &loop;
        QElapsedTimer timer;
        timer.start();
        unread.arrived(id, message++, true);
        loop.exec();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        waiting = nullptr;
    }
    bench::reportFrameTimes(state, samples);
    state.counters["rows_changed_per_redraw"] = redraws ? changedRows / redraws : 0;
}
BENCHMARK(BM_Redraw500Channels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace
}  // namespace kavru::community

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}
