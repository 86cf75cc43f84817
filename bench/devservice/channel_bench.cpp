// Channel fan-out of the development service: 1,000 members of one server
// hold their sockets open on the real kavru-devservice program while a few
// of them send text-channel messages. Every "channel_message" must reach all
// 1,000 devices; a message counts as delivered when its last copy arrived.
// Reports complete messages per second (and copies per second), the
// send-to-last-delivery latency percentiles at an offered 50 messages per
// second, and the service's CPU time per message.
#include "service_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace kavru::devbench;

constexpr int kMembers = 1000;
constexpr int kSenders = 10;
constexpr int kInFlight = 32;

class Rig {
public:
    DevService service;
    bool ready = false;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::string channelId;
    QElapsedTimer clock;
    // Per message (by sequence number): when it was sent and how many copies arrived.
    std::vector<qint64> sentAt;
    std::vector<int> copies;
    std::vector<double> latenciesMs;
    int sent = 0;
    int complete = 0;
    int target = 0;
    bool paced = false;

    Rig() {
        if (!service.up()) return;
        // The benchmark measures the fan-out, not the abuse limits.
        service.liftLimits();
        const std::string owner = service.signUp("bench_owner").value("access_token", "");
        if (owner.empty()) return;
        const Json server = service.post("/v1/servers", Json{{"name", "bench"}}, owner);
        const std::string serverId = server.value("id", "");
        const Json channels = service.get("/v1/servers/" + serverId + "/channels", owner);
        for (const Json& ch : channels["channels"])
            if (ch["kind"] == "text") channelId = ch["id"];
        const Json members = service.post("/_test/servers/" + serverId + "/populate", Json{{"count", kMembers - 1}});
        std::vector<std::string> tokens{owner};
        for (const Json& m : members["members"]) tokens.push_back(m["access_token"]);
        if (channelId.empty() || tokens.size() != size_t(kMembers)) return;
        for (const std::string& token : tokens) {
            auto socket = service.openSocket(token, [this](const QString& text) { onFrame(text); });
            if (!socket) return;
            sockets.push_back(std::move(socket));
        }
        clock.start();
        ready = true;
    }

    ~Rig() {
        for (auto& s : sockets)
            if (s) s->abort();
    }

    void sendNext() {
        if (sent >= target) return;
        const int seq = sent++;
        QWebSocket* socket = sockets[size_t(seq % kSenders)].get();
        Json payload = Json::object();
        payload["channel_id"] = channelId;
        payload["client_msg_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        payload["text"] = "m" + std::to_string(seq) + " a short line of channel chat, the size people type";
        sentAt[size_t(seq)] = clock.nsecsElapsed();
        socket->sendTextMessage(QString::fromStdString(Json{{"type", "channel_send"}, {"payload", payload}}.dump()));
    }

    // Only the sequence number is read from a copy: "text":"m<seq> ...
    void onFrame(const QString& text) {
        if (!text.startsWith(QLatin1String("{\"type\":\"channel_message\""))) return;
        static const QLatin1String marker("\"text\":\"m");
        const qsizetype at = text.indexOf(marker);
        if (at < 0) return;
        qsizetype end = at + marker.size();
        int seq = 0;
        while (end < text.size() && text[end].isDigit()) seq = seq * 10 + text[end++].digitValue();
        if (seq < 0 || size_t(seq) >= copies.size()) return;
        if (++copies[size_t(seq)] != kMembers) return;
        latenciesMs.push_back(double(clock.nsecsElapsed() - sentAt[size_t(seq)]) / 1e6);
        ++complete;
        if (!paced) sendNext();
    }

    void reset(int count) {
        sent = complete = 0;
        target = count;
        sentAt.assign(size_t(count), 0);
        copies.assign(size_t(count), 0);
        latenciesMs.clear();
    }

    // As fast as the fan-out goes, `kInFlight` messages at a time.
    double run(int count) {
        reset(count);
        paced = false;
        const qint64 start = clock.nsecsElapsed();
        for (int i = 0; i < kInFlight; ++i) sendNext();
        spinUntil([&] { return complete >= target; }, 300000);
        return double(clock.nsecsElapsed() - start) / 1e9;
    }

    // Offers `rate` messages per second whatever comes back.
    double runPaced(int rate, int count) {
        reset(count);
        paced = true;
        const qint64 start = clock.nsecsElapsed();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double elapsed = double(clock.nsecsElapsed() - start) / 1e9;
            const int due = std::min(count, int(elapsed * rate) + 1);
            while (sent < due) sendNext();
            if (sent >= count) tick.stop();
        });
        tick.start(1);
        spinUntil([&] { return complete >= target; }, 300000);
        tick.stop();
        return double(clock.nsecsElapsed() - start) / 1e9;
    }

    Pass pass(double seconds) const { return Pass{seconds, complete, complete >= target, latenciesMs}; }
};

Rig& rig() {
    static Rig instance;
    return instance;
}

void BM_ChannelSendTo1000Members(benchmark::State& state) {
    Rig& r = rig();
    measurePasses(
        state, r.service, r.ready, [&r] { return r.pass(r.run(500)); }, kMembers);
}
BENCHMARK(BM_ChannelSendTo1000Members)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Send-to-last-delivery latency at an offered 50 messages per second.
void BM_ChannelLatencyAt50PerSecond(benchmark::State& state) {
    Rig& r = rig();
    measurePasses(
        state, r.service, r.ready, [&r] { return r.pass(r.runPaced(50, 500)); }, kMembers);
}
BENCHMARK(BM_ChannelLatencyAt50PerSecond)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    useUnixEventLoop();
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
