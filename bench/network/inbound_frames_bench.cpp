// Inbound realtime frames: parsing alone, and parsing plus delivery to a
// listener of WsManager::events (the path every message takes).
#include "base/time/manual_clock.h"
#include "core/network/ws_manager.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>

namespace kavru {
namespace {

QString typicalFrame(int i) {
    const QString ciphertext(440, QLatin1Char('Q'));
    return QStringLiteral(
               R"({"type":"message","payload":{"message_id":"6f1c2a34-8d7e-4b0a-9c55-%1","conversation_id":"0b7f5c3e-1a2d-4e6f-8a9b-0c1d2e3f4a5b","sender_id":"9a8b7c6d-5e4f-4a3b-2c1d-0e9f8a7b6c5d","sender_device_id":3,"ciphertext":"%2","msg_type":11,"server_ts":1767225600123}})")
        .arg(i, 12, 10, QLatin1Char('0'))
        .arg(ciphertext);
}

class BenchChannel : public WsChannel {
    Q_OBJECT
public:
    void sendText(const QString&) override {}
    void ping() override {}
    QCoro::Task<> close() override { co_return; }
    QString closeReason() const override { return {}; }
    void upgrade() { emit upgraded(); }
    void deliver(const QByteArray& utf8) { emit textReceived(utf8); }
};

class StaticTokens : public SessionTokens {
public:
    QCoro::Task<std::optional<QString>> getAccessToken() override {
        co_return std::optional<QString>(QStringLiteral("t"));
    }
    QCoro::Task<std::optional<QString>> getRefreshToken() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::nullopt; }
    QCoro::Task<> clearTokens() override { co_return; }
    QCoro::Task<bool> saveRefreshedTokens(QString, QString, int64_t) override { co_return false; }
    int64_t sessionGeneration() const override { return 0; }
};

void BM_ParseFrame(benchmark::State& state) {
    const std::string text = typicalFrame(1).toStdString();
    for (auto _ : state) {
        auto event = tryParseWsEvent(text);
        benchmark::DoNotOptimize(event);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ParseFrame);

// Frames arrive as the socket's text, are parsed and published, and reach a
// listener on the loop; a batch of 1000 per iteration.
void BM_ParseAndDispatch(benchmark::State& state) {
    ManualClock clock;
    std::shared_ptr<BenchChannel> channel;
    WsManager::Options o;
    o.tokens = std::make_shared<StaticTokens>();
    o.random = [] { return 0.0; };
    o.opener = [&](const QUrl&, const std::vector<HttpHeader>&) -> std::shared_ptr<WsChannel> {
        channel = std::make_shared<BenchChannel>();
        return channel;
    };
    WsManager ws(clock, std::move(o));
    auto started = ws.start();
    channel->upgrade();
    std::vector<QByteArray> frames;
    for (int i = 0; i < 1000; ++i) {
        frames.push_back(typicalFrame(i).toUtf8());
    }
    int64_t received = 0;
    auto sub = ws.events().listen([&](const WsEvent& e) {
        benchmark::DoNotOptimize(e.payload);
        ++received;
    });
    for (auto _ : state) {
        const int64_t target = received + int64_t(frames.size());
        for (const QByteArray& f : frames) {
            channel->deliver(f);
        }
        while (received < target) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(frames.size()));
}
BENCHMARK(BM_ParseAndDispatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavru

int main(int argc, char** argv) {
    return kavru::bench::runBenchmarks(argc, argv, kavru::bench::QtApp::core);
}

#include "inbound_frames_bench.moc"
